// vxcamsrc: which camera module file to load.
#pragma once

#include <string>
#include <vector>

namespace vxgst {

// The files to try, in order: `given` (the element's module property) alone
// when set; else VXCAM_MODULE alone when set; else the module installed with
// this plugin (<libdir>/vxcamera/, found from the plugin's own folder) and the
// one of the build tree this plugin was built in (<plugin dir>/../).
// *named: the list names a file the user chose, which must then be that one.
std::vector<std::string> moduleCandidates(const std::string& given, bool* named);

}  // namespace vxgst
