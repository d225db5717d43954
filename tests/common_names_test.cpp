// The display-name tables of the contract's code sets.
#include <gtest/gtest.h>

#include "vxcamera/icameraobject.h"

namespace {

// Looks codes up in the four global name tables and compares the texts, with each row carrying a
// reference to its table so that one loop can cover them all. Sizes, known codes and absent codes
// are checked separately, since a lookup alone would not reveal an extra entry.
struct Entry {
    const char* table;
    const QMap<int, QString>& map;
    int code;
    const char* text;
};

}  // namespace

TEST(NameTables, RepeatedPairsCollapseSoEachTableHasItsDistinctCodes)
{
    // The kind list names 100 and 110 twice each: sixteen pairs, fourteen codes.
    EXPECT_EQ(mapCameraKindName.size(), 14);
    // QMap keeps one value per key, so these sizes count distinct codes; a code added to a table
    // needs its count raised here.
    EXPECT_EQ(mapCameraStateName.size(), 6);
    EXPECT_EQ(mapPixelFormatName.size(), 8);
    EXPECT_EQ(mapLinkKindName.size(), 6);
}

TEST(NameTables, CodesGiveTheirExactTexts)
{
    // Texts must match to the letter. Kind names carry their code in brackets, as in
    // "BitFlow(110)", while the other tables hold the bare name.
    const Entry entries[] = {
        {"kind", mapCameraKindName, 0, "Unknown(0)"},
        {"kind", mapCameraKindName, 100, "Virtual Camera(100)"},
        {"kind", mapCameraKindName, 110, "BitFlow(110)"},
        {"kind", mapCameraKindName, 130, "USB Camera(130)"},
        {"kind", mapCameraKindName, 230, "Dalsa(230)"},
        {"state", mapCameraStateName, 0, "Uninitialized"},
        {"state", mapCameraStateName, 5, "Closed"},
        {"pixel format", mapPixelFormatName, 0, "None"},
        {"pixel format", mapPixelFormatName, 4, "GRAY16"},
        {"pixel format", mapPixelFormatName, 5, "RGB48"},
        {"pixel format", mapPixelFormatName, 12, "BGR32"},
        {"link", mapLinkKindName, 1, "Serial Port"},
        {"link", mapLinkKindName, 5, "TCP Client Session"},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(e.map.value(e.code), QString::fromLatin1(e.text)) << e.table << " " << e.code;
}

TEST(NameTables, CodesOutsideATableGiveAnEmptyText)
{
    // The pixel formats jump from 5 to 11. contains is used because value gives an empty text both
    // for a missing key and for an empty entry.
    for (int code = 6; code <= 10; ++code)
        EXPECT_FALSE(mapPixelFormatName.contains(code)) << "pixel format " << code;
    const Entry absent[] = {
        {"kind", mapCameraKindName, 210, ""},
        {"kind", mapCameraKindName, -1, ""},
        {"state", mapCameraStateName, 6, ""},
        {"pixel format", mapPixelFormatName, 7, ""},
        {"link", mapLinkKindName, 6, ""},
    };
    // value returns a default QString for a missing code, so callers get an empty text and no
    // error.
    for (const Entry& e : absent)
        EXPECT_TRUE(e.map.value(e.code).isEmpty()) << e.table << " " << e.code;
}
