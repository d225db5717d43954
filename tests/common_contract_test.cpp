// The host contract: the order of the virtual operations, what a new camera
// object looks like, the default snap check and the two pixel-format rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vxcamera/icameraobject.h"

static_assert(ISnapCameraDefault == 0, "the direction the module passes is 0");
static_assert(SerialCmdW1 == 110 && SerialCmdI == 111 && SerialCmdText == 119 && SerialCmdClose == 0xffff,
              "command codes are part of the record hosts build");

namespace {

// The smallest camera a host could see: only the pure operations filled in, so
// everything else is the contract's own default.
class BareCamera : public ICameraObject
{
public:
    using ICameraObject::ICameraObject;
    int IOpenCamera() override { return 0; }
    void ICloseCamera() override {}
    int IStartCamera() override { return 0; }
    void IStopCamera() override {}
    void IEnableSendFrame() override {}
    void IDisableSendFrame() override {}
};

VX_CAMERA_OPTION makeOption(int32_t nPixelFormat = 1)
{
    VX_CAMERA_OPTION option{};
    option.nPixelFormat = nPixelFormat;
    option.nBytesPerPixel = 1;
    option.bSendFrame = true;
    return option;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VXTEST_SLOTS_READABLE 1
// Itanium C++ ABI (GCC and Clang, MinGW too): a pointer to a virtual member
// function holds 1 + the byte offset of its slot from the table's address
// point, then a this-adjustment. The destructor takes the first two slots
// (complete and deleting).
constexpr std::ptrdiff_t kDestructorSlots = 2;

template <typename Pmf>
std::ptrdiff_t slotOffset(Pmf pmf)
{
    static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t), "Itanium member function pointer");
    std::ptrdiff_t words[2];
    std::memcpy(words, &pmf, sizeof words);
    return words[0] - 1;
}
#elif defined(_MSC_VER) && defined(_M_X64)
#define VXTEST_SLOTS_READABLE 1
// MSVC x64: the destructor has one slot (the deleting one), so every operation
// sits one slot lower. A pointer to a virtual member function points at a
// small thunk that loads the table from `this` (mov rax,[rcx]) and jumps
// through the slot, directly (jmp [rax+d]) or, with control-flow guard,
// after loading it (mov rax,[rax+d]); incremental linking may put a jmp
// rel32 in front. The slot's offset is the displacement d.
constexpr std::ptrdiff_t kDestructorSlots = 1;

template <typename Pmf>
std::ptrdiff_t slotOffset(Pmf pmf)
{
    static_assert(sizeof(Pmf) == sizeof(void*), "single-inheritance member function pointer");
    const unsigned char* code = nullptr;
    std::memcpy(&code, &pmf, sizeof code);
    while (code[0] == 0xE9) {
        int32_t relative = 0;
        std::memcpy(&relative, code + 1, 4);
        code += 5 + relative;
    }
    if (code[0] != 0x48 || code[1] != 0x8B || code[2] != 0x01)
        return -1;  // not a table call
    const unsigned char* operand = code + 3;
    const bool jump = operand[0] == 0xFF && (operand[1] & 0x38) == 0x20;       // jmp [rax+d]
    const bool load = operand[0] == 0x48 && operand[1] == 0x8B && (operand[2] & 0x38) == 0;  // mov rax,[rax+d]
    if (!jump && !load)
        return -1;
    const unsigned char modrm = jump ? operand[1] : operand[2];
    const unsigned char* displacement = jump ? operand + 2 : operand + 3;
    if ((modrm & 0x07) != 0)
        return -1;  // through another register than rax
    switch (modrm >> 6) {
    case 0: return 0;
    case 1: return static_cast<int8_t>(displacement[0]);
    case 2: {
        int32_t d = 0;
        std::memcpy(&d, displacement, 4);
        return d;
    }
    }
    return -1;
}
#endif

#if defined(VXTEST_SLOTS_READABLE)
struct Slot {
    const char* name;
    std::ptrdiff_t offset;
    std::ptrdiff_t expected;
};

// The byte offset of the n-th operation after the destructor, counted from 0.
constexpr std::ptrdiff_t operationAt(int n)
{
    return (kDestructorSlots + n) * static_cast<std::ptrdiff_t>(sizeof(void*));
}
#endif

}  // namespace

TEST(Contract, VirtualOperationsKeepTheirSlotsForSeparatelyBuiltHosts)
{
#if defined(VXTEST_SLOTS_READABLE)
    // In declaration order after the destructor, whose slots differ between the
    // two ABIs (Itanium two, MSVC one). The explicit types also pin each signature.
    using C = ICameraObject;
    const std::vector<Slot> slots = {
        {"IOpenCamera", slotOffset<int (C::*)()>(&C::IOpenCamera), operationAt(0)},
        {"ICloseCamera", slotOffset<void (C::*)()>(&C::ICloseCamera), operationAt(1)},
        {"IStartCamera", slotOffset<int (C::*)()>(&C::IStartCamera), operationAt(2)},
        {"IStopCamera", slotOffset<void (C::*)()>(&C::IStopCamera), operationAt(3)},
        {"IEnableSendFrame", slotOffset<void (C::*)()>(&C::IEnableSendFrame), operationAt(4)},
        {"IDisableSendFrame", slotOffset<void (C::*)()>(&C::IDisableSendFrame), operationAt(5)},
        {"IGetStringList", slotOffset<QList<QString> (C::*)()>(&C::IGetStringList), operationAt(6)},
        {"ISnapCamera", slotOffset<int (C::*)(emVxTriggerDirection)>(&C::ISnapCamera), operationAt(7)},
        {"ISnapCameraDefault", slotOffset<int (C::*)()>(&C::ISnapCameraDefault), operationAt(8)},
        {"IGetIntValue", slotOffset<int (C::*)()>(&C::IGetIntValue), operationAt(9)},
        {"ISerialCommand", slotOffset<void (C::*)(SerialCommand*)>(&C::ISerialCommand), operationAt(10)},
        {"IGetData", slotOffset<char* (C::*)()>(&C::IGetData), operationAt(11)},
        {"ISetPointerValue", slotOffset<void (C::*)(void*)>(&C::ISetPointerValue), operationAt(12)},
        {"IGetIntValueAt", slotOffset<int (C::*)(int)>(&C::IGetIntValueAt), operationAt(13)},
        {"IPoolCallback::IOnNewFrame",
         slotOffset<void (IPoolCallback::*)(ICameraObject*)>(&IPoolCallback::IOnNewFrame), operationAt(0)},
    };
    // Itanium: IOpenCamera at 16 and IGetIntValueAt at 120; MSVC: 8 and 112.
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.offset, slot.expected) << slot.name;
#else
    GTEST_SKIP() << "slot offsets are read on x86-64 with the Itanium ABI (GCC, Clang, MinGW) or MSVC's";
#endif
}

TEST(Contract, NewCameraHasTheContractDefaults)
{
    VX_CAMERA_OPTION option = makeOption(4);
    struct Callback : IPoolCallback {
        void IOnNewFrame(ICameraObject*) override {}
    } callback;
    BareCamera camera(&option, &callback);

    EXPECT_EQ(camera.pOption, &option);
    EXPECT_FALSE(camera.bOpened);
    EXPECT_FALSE(camera.bStarted);
    EXPECT_TRUE(camera.bHostFlag);
    EXPECT_EQ(camera.nWidth, 0);
    EXPECT_EQ(camera.nHeight, 0);
    EXPECT_EQ(camera.nImageSize, 0);
    EXPECT_EQ(camera.nBitsPerPixel, 16);
    EXPECT_EQ(camera.nPixelFormat, 0);
    EXPECT_EQ(camera.nFrameLimit, 0u);
    EXPECT_EQ(camera.nFrameCount, 0u);
    EXPECT_EQ(camera.nStartCount, 0);
    EXPECT_EQ(camera.nCurTriggerMode, 0);
    EXPECT_EQ(camera.nTriggerMode, 1);
    EXPECT_EQ(camera.pFrameData, nullptr);
    EXPECT_TRUE(camera.baData.isEmpty());
    EXPECT_EQ(camera.pPoolCallback, &callback);
    EXPECT_EQ(camera.nHostValue1, 0);
    EXPECT_EQ(camera.nHostValue2, 0);
    EXPECT_TRUE(camera.listValues.isEmpty());
    EXPECT_TRUE(camera.listValues.m_bFlag);
    EXPECT_FALSE(camera.bInCallback);
    EXPECT_EQ(option.nPixelFormat, 4) << "construction only reads the option record";

    EXPECT_TRUE(camera.IGetStringList().isEmpty());
    EXPECT_EQ(camera.IGetIntValue(), 0);
    for (int value : {0, 1, -1, 110, INT32_MAX, INT32_MIN})
        EXPECT_EQ(camera.IGetIntValueAt(value), 0) << value;
    const char* data = camera.IGetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data, '\0');
    EXPECT_EQ(camera.ISnapCamera(ISnapCameraDefault), 0) << "not started";
    EXPECT_EQ(camera.ISnapCameraDefault(), 0) << "not started";

    unsigned char before[sizeof(BareCamera)];
    std::memcpy(before, static_cast<void*>(&camera), sizeof before);
    camera.ISetPointerValue(&option);
    EXPECT_EQ(std::memcmp(before, static_cast<void*>(&camera), sizeof before), 0)
        << "ISetPointerValue must change nothing";

    camera.SetInCallback(true);
    EXPECT_TRUE(camera.bInCallback);
}

TEST(Contract, ImageSizeStartsAtZeroWhateverThePixelFormat)
{
    // The size is computed from the zero geometry, so no code may give a size.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 11, 12, -1, 1000}) {
        VX_CAMERA_OPTION option = makeOption(code);
        BareCamera camera(&option, nullptr);
        EXPECT_EQ(camera.nImageSize, 0) << code;
        EXPECT_EQ(camera.nBitsPerPixel, vxBitsPerPixelOfFormat(code)) << code;
    }
}

TEST(Contract, PixelFormatCodeGivesItsBitsAndUnknownCodesGiveZero)
{
    struct Case {
        int32_t code;
        int32_t bits;
    };
    const Case cases[] = {{1, 8}, {2, 24}, {3, 32}, {4, 16}, {0, 0}, {5, 0},
                          {6, 0}, {11, 0}, {12, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(vxBitsPerPixelOfFormat(c.code), c.bits) << "code " << c.code;
}

TEST(Contract, BitDepthGivesItsPixelFormatWithSignedBounds)
{
    struct Case {
        int32_t bits;
        int32_t code;
    };
    const Case cases[] = {{8, 1},  {12, 4}, {16, 4}, {24, 2}, {32, 3},        {0, 1},
                          {1, 1},  {9, 4},  {17, 2}, {25, 3}, {-5, 1},        {INT32_MIN, 1},
                          {64, 3}, {INT32_MAX, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(vxPixelFormatOfBits(c.bits), c.code) << "bits " << c.bits;
}

TEST(Contract, DefaultSnapAnswersOnlyWhenAFrameMayBeTaken)
{
    struct Case {
        const char* what;
        bool bStarted;
        bool bNullOption;
        bool bDisableSnap;
        int32_t nCurTriggerMode;
        uint32_t nFrameCount;
        uint32_t nFrameLimit;
        int expected;
    };
    const Case cases[] = {
        {"not started", false, false, false, 1, 0, 0, 0},
        {"started, mode 1", true, false, false, 1, 0, 0, 1},
        {"no option record", true, true, false, 1, 0, 0, 0},
        {"snap disabled", true, false, true, 1, 0, 0, 0},
        {"mode 3, limit left at 0", true, false, false, 3, 0, 0, 0},
        {"mode 3, below the limit", true, false, false, 3, 4, 5, 1},
        {"mode 3, limit reached", true, false, false, 3, 5, 5, 0},
        {"mode 3, past the limit", true, false, false, 3, 6, 5, 0},
        {"mode 3, limit compared unsigned", true, false, false, 3, 0x80000000u, 0xffffffffu, 1},
        {"mode 2 ignores the limit", true, false, false, 2, 9, 0, 1},
        {"mode 4 ignores the limit", true, false, false, 4, 9, 0, 1},
    };
    const int directions[] = {0, 1, 2, -1, 77};
    for (const Case& c : cases) {
        VX_CAMERA_OPTION option = makeOption();
        option.bDisableSnap = c.bDisableSnap;
        BareCamera camera(&option, nullptr);
        camera.bStarted = c.bStarted;
        camera.nCurTriggerMode = c.nCurTriggerMode;
        camera.nFrameCount = c.nFrameCount;
        camera.nFrameLimit = c.nFrameLimit;
        if (c.bNullOption)
            camera.pOption = nullptr;
        for (int direction : directions)
            EXPECT_EQ(camera.ISnapCamera(static_cast<emVxTriggerDirection>(direction)), c.expected)
                << c.what << ", direction " << direction;
        EXPECT_EQ(camera.ISnapCameraDefault(), c.expected) << c.what;
    }
}

TEST(Contract, SnapCameraDefaultReachesTheOverrideWithDirectionZero)
{
    // A back-end that overrides ISnapCamera (the Ci one does) must see the
    // default entry too, or a host calling ISnapCameraDefault would skip its snap.
    struct SnappingCamera : BareCamera {
        using BareCamera::BareCamera;
        int ISnapCamera(emVxTriggerDirection direction) override
        {
            directions.push_back(direction);
            return 7;
        }
        std::vector<int> directions;
    };
    VX_CAMERA_OPTION option = makeOption();
    SnappingCamera camera(&option, nullptr);
    ICameraObject& contract = camera;
    EXPECT_EQ(contract.ISnapCameraDefault(), 7);
    EXPECT_EQ(camera.directions, std::vector<int>{0});
}
