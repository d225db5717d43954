// vxcamsrc: the element's properties.
#pragma once

#include <glib-object.h>

namespace vxgst {

void installProperties(GObjectClass* objectClass);
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec);
void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec);

}  // namespace vxgst
