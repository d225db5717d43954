// vxcamera contract: display names of the contract's code sets.
#pragma once

#include <QMap>
#include <QString>

#include <initializer_list>
#include <utility>

// Each table is built from its pairs in order; a repeated code replaces the
// earlier text. Every translation unit that includes this header holds its own
// copy (internal linkage), built during static initialisation.
inline QMap<int, QString> vxBuildNameMap(std::initializer_list<std::pair<int, const char*>> pairs)
{
    QMap<int, QString> map;
    for (const auto& pair : pairs)
        map.insert(pair.first, QString::fromLatin1(pair.second));
    return map;
}

static const QMap<int, QString> mapCameraKindName = vxBuildNameMap({
    {0, "Unknown(0)"},
    {100, "Virtual Camera(100)"},
    {100, "Virtual Camera(100)"},
    {110, "BitFlow(110)"},
    {110, "BitFlow(110)"},
    {120, "Gige(120)"},
    {130, "USB Camera(130)"},
    {140, "HIK(140)"},
    {150, "Vimba(150)"},
    {160, "Baumer(160)"},
    {170, "AdLink(170)"},
    {180, "DaHua(180)"},
    {190, "Basler(190)"},
    {200, "PtGray(200)"},
    {220, "Euresys(220)"},
    {230, "Dalsa(230)"},
});

static const QMap<int, QString> mapCameraStateName = vxBuildNameMap({
    {0, "Uninitialized"},
    {1, "Initialized"},
    {2, "Opened"},
    {3, "Running"},
    {4, "Paused"},
    {5, "Closed"},
});

static const QMap<int, QString> mapPixelFormatName = vxBuildNameMap({
    {0, "None"},
    {1, "GRAY8"},
    {2, "RGB24"},
    {3, "RGB32"},
    {4, "GRAY16"},
    {5, "RGB48"},
    {11, "BGR24"},
    {12, "BGR32"},
});

static const QMap<int, QString> mapLinkKindName = vxBuildNameMap({
    {0, "Unknown"},
    {1, "Serial Port"},
    {2, "USB Port"},
    {3, "TCP Client"},
    {4, "TCP Server"},
    {5, "TCP Client Session"},
});
