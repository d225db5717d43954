// The module's own texts on the camera's serial line, as a real camera needs
// them: each written once and its reply only read, since a camera may act on
// a text it does not answer; a text the camera refused outright goes out once
// more; and lines that a host has used before.
#include <gtest/gtest.h>

#include <QEventLoop>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bfsdk/clserial.h"
#include "bitflowlog.h"
#include "logcapture.h"
#include "relrig.h"

using namespace reltest;

namespace {

using Texts = std::vector<std::string>;

// What the camera on board 0 has received since the last look.
class Line
{
public:
    Texts next()
    {
        const Texts all = fgsim::serialWrites(0);
        Texts out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return out;
    }

private:
    size_t seen = 0;
};

// The module's reports of replies other than "OK\r", whole.
std::vector<std::string> replyReports(const vxtest::LogCapture& log)
{
    std::vector<std::string> out;
    for (const QString& line : log.texts(QtWarningMsg))
        if (line.contains(QLatin1String(bitflowtext::kDidNotAccept)))
            out.push_back(line.toStdString());
    return out;
}

std::string report(const char* text, const char* reply, const char* function)
{
    return QStringLiteral("\"cam\"  did not accept \"%1\" answered \"%2\"  -  %3")
        .arg(QString::fromLatin1(text), QString::fromLatin1(reply), QString::fromLatin1(function))
        .toStdString();
}

enum class Answering { Always, Never, RefusesTheFirstText };

const char* nameOf(Answering camera)
{
    switch (camera) {
    case Answering::Always: return "answers";
    case Answering::Never: return "silent";
    case Answering::RefusesTheFirstText: return "refusesOnce";
    }
    return "?";
}

struct Sequence {
    Backend backend;
    Answering camera;
};

class RelSerialSequence : public ::testing::TestWithParam<Sequence>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
        if (GetParam().camera == Answering::Never)
            configure("serial=silent");
    }

    vxtest::LogCapture log;
};

// Every step of a camera's life in test mode, and what each one writes on the
// line: whatever the camera answers, each text goes out once, but for the one
// text a camera refused outright. A camera that does not answer "OK\r" is
// reported once per open.
TEST_P(RelSerialSequence, EachStepWritesItsTextsOnceWhateverTheCameraAnswers)
{
    const Sequence sequence = GetParam();
    const bool bi = sequence.backend == Backend::Bi;
    struct Step {
        const char* what;
        std::function<void(Rig&)> run;
        Texts texts;
    };
    const auto frame = [](Rig& rig) { ASSERT_TRUE(rig.pump(1)); };
    std::vector<Step> steps;
    steps.push_back({"open", [](Rig& rig) { ASSERT_EQ(rig->IOpenCamera(), 1); }, {"M=0\r", "S=2\r"}});
    steps.push_back({"start", [](Rig& rig) { ASSERT_EQ(rig->IStartCamera(), 1); }, {"M=1\r"}});
    if (bi) {
        steps.push_back({"the test frame", frame, {"S=0\r"}});
    } else {
        for (int i = 0; i < 3; ++i)
            steps.push_back({"a test frame", frame, {}});
        steps.push_back({"the frame that ends the test", frame, {"M=1\r", "S=0\r"}});
    }
    steps.push_back({"a picture", frame, {}});
    steps.push_back({"a snap", [](Rig& rig) { rig->ISnapCamera(ISnapCameraDefault); },
                     bi ? Texts{} : Texts{"M=1\r"}});
    steps.push_back({"another snap", [](Rig& rig) { rig->ISnapCamera(ISnapCameraDefault); }, {}});
    steps.push_back({"stop", [](Rig& rig) { rig->IStopCamera(); }, {}});
    steps.push_back({"close", [](Rig& rig) { rig->ICloseCamera(); }, bi ? Texts{"S=0\r"} : Texts{}});
    if (sequence.camera == Answering::RefusesTheFirstText)
        steps.front().texts.insert(steps.front().texts.begin(), "M=0\r");

    vxtest::runWithWatchdog("a camera's life on the line", [&] {
        QEventLoop loop;
        Rig rig(sequence.backend, 0, true);
        if (sequence.camera == Answering::RefusesTheFirstText)
            fgsim::setSerialRefusals(1);
        Line line;
        for (const Step& step : steps) {
            step.run(rig);
            EXPECT_EQ(line.next(), step.texts) << step.what;
        }
        EXPECT_EQ(rig.recorder.count(), 1) << "the picture, and no test frame";
        rig.destroy();
    });
    if (sequence.camera == Answering::Never)
        EXPECT_EQ(replyReports(log), std::vector<std::string>{report("M=0\\r", "", bi ? bitext::kOpen : citext::kOpen)})
            << "once for the one open";
    else
        EXPECT_EQ(replyReports(log), std::vector<std::string>{}) << "the camera took every text in the end";
}

INSTANTIATE_TEST_SUITE_P(
    BothBackEnds, RelSerialSequence,
    ::testing::Values(Sequence{Backend::Bi, Answering::Always}, Sequence{Backend::Bi, Answering::Never},
                      Sequence{Backend::Bi, Answering::RefusesTheFirstText}, Sequence{Backend::Ci, Answering::Always},
                      Sequence{Backend::Ci, Answering::Never}, Sequence{Backend::Ci, Answering::RefusesTheFirstText}),
    [](const ::testing::TestParamInfo<Sequence>& info) {
        return std::string(reltest::nameOf(info.param.backend)) + "_" + nameOf(info.param.camera);
    });

// A camera that never answers still acts on what it gets: its first move to the
// test pattern is offset, so the first test frame is bad, and the module
// reconnects, each text once, and passes the test on the second open.
TEST(RelSilentCamera, OffsetTestPatternOfACameraThatNeverAnswersStillMakesTheModuleReconnect)
{
    ASSERT_TRUE(vxtest::Module::instance().loaded());
    quietDebugLines();
    fgsim::reset();
    configure("width=64 height=8 bits=8 fps=manual serial=silent offset=1");
    vxtest::LogCapture log;
    vxtest::runWithWatchdog("silent camera, offset pattern", [&] {
        QEventLoop loop;
        Rig rig(Backend::Bi, 0, true);
        Line line;
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        EXPECT_EQ(line.next(), (Texts{"M=0\r", "S=2\r", "M=1\r"}));
        ASSERT_TRUE(rig.pump(1));  // bad; the reconnect runs with the queued calls
        EXPECT_EQ(log.countContaining(bitext::kWentWrong), 1);
        EXPECT_EQ(line.next(), (Texts{"S=0\r", "M=0\r", "S=2\r", "M=1\r"})) << "close, open and start";
        ASSERT_TRUE(rig.pump(1));  // good
        EXPECT_EQ(line.next(), Texts{"S=0\r"});
        ASSERT_TRUE(rig.pump(1));
        EXPECT_EQ(rig.recorder.count(), 1);
        EXPECT_EQ(log.countContaining(bitflowtext::kDidNotAccept), 2) << "once for each open";
        rig.destroy();
    });
}

}  // namespace

namespace {

// ---- the module's own texts on a line the host has used ----

class RelSerialLine : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxtest::Module::instance().loaded());
        quietDebugLines();
        fgsim::reset();
        configure("width=64 height=8 bits=8 fps=manual");
    }

    // Frames until the test pattern has passed: one for the circular back-end,
    // the three tested frames and the one that ends the test for the other.
    static int testFrames(Backend backend) { return backend == Backend::Bi ? 1 : 4; }

    vxtest::LogCapture log;
};

// The host leaves "Z" on the line without its carriage return before the test
// pattern has passed. The camera reads the module's "S=0\r" as "ZS=0\r" and
// refuses it; the module tries once more, the camera leaves its test pattern,
// and the frames the host gets are pictures, not the pattern.
TEST_P(RelSerialLine, HostTextWithoutItsCarriageReturnDoesNotKeepTheCameraOnItsTestPattern)
{
    const Backend backend = GetParam();
    vxtest::runWithWatchdog("half a host text", [&] {
        QEventLoop loop;
        Rig rig(backend, 0, true);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        serialRoundTrip(rig.camera, "Z");
        for (int i = 0; i < testFrames(backend); ++i)
            ASSERT_TRUE(rig.pump(1));
        EXPECT_EQ(fgsim::cameraRegister(0, 'S'), 0) << "the camera left its test pattern";
        ASSERT_TRUE(rig.pump(2));
        ASSERT_FALSE(rig.recorder.frames().empty());
        for (const vxtest::SeenFrame& frame : rig.recorder.frames())
            EXPECT_NE(frame.first[1], 1) << "a test pattern delivered as a picture";
        EXPECT_EQ(log.countContaining(" did not accept"), 0) << "the second try was accepted";
        rig.destroy();
    });
}

// Two commands in one host record: the second one's answer is still on the
// line afterwards. Every later reply, the host's and the module's own, answers
// its own command.
TEST_P(RelSerialLine, TwoCommandsInOneHostRecordDoNotShiftLaterReplies)
{
    const Backend backend = GetParam();
    vxtest::runWithWatchdog("two commands in one record", [&] {
        QEventLoop loop;
        Rig rig(backend);
        ASSERT_EQ(rig->IOpenCamera(), 1);
        EXPECT_EQ(serialRoundTrip(rig.camera, "A=1\rB=2\r"), "OK\rO");
        EXPECT_EQ(serialRoundTrip(rig.camera, "A?\r"), "1\r");
        EXPECT_EQ(serialRoundTrip(rig.camera, "B?\r"), "2\r");
        rig->nTriggerMode = 2;
        ASSERT_EQ(rig->IStartCamera(), 1);
        EXPECT_EQ(fgsim::cameraRegister(0, 'M'), 0);
        EXPECT_EQ(log.countContaining(" did not accept"), 0);
        rig.destroy();
    });
}

// A camera that refuses every mode text is reported: one warning per open,
// naming the camera, the text and the reply; the texts after it in the same
// open are not reported again.
TEST_P(RelSerialLine, ModeTextTheCameraRefusesIsReportedOncePerOpenWithTheCameraTheTextAndTheReply)
{
    const Backend backend = GetParam();
    fgsim::SerialHooks hooks;
    hooks.read = [](void*, char* buffer, uint32_t* size, uint32_t timeoutMs) -> int32_t {
        const std::string answer = timeoutMs == 0 ? "" : "ER\r";
        const size_t n = std::min<size_t>(*size, answer.size());
        std::memcpy(buffer, answer.data(), n);
        *size = static_cast<uint32_t>(n);
        return n < 4 ? CL_ERR_TIMEOUT : CL_ERR_NO_ERR;
    };
    fgsim::setSerialHooks(hooks);
    vxtest::runWithWatchdog("refused mode text", [&] {
        QEventLoop loop;
        Rig rig(backend);
        // The circular back-end's open sends "S=0\r"; the other one's first text is the start's.
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        const std::string first = backend == Backend::Bi ? report("S=0\\r", "ER\\r", bitext::kOpen)
                                                         : report("M=1\\r", "ER\\r", citext::kStart);
        EXPECT_EQ(replyReports(log), std::vector<std::string>{first});
        rig->IStopCamera();
        rig->ICloseCamera();
        ASSERT_EQ(rig->IOpenCamera(), 1);
        ASSERT_EQ(rig->IStartCamera(), 1);
        EXPECT_EQ(log.countContaining(bitflowtext::kDidNotAccept), 2) << "one for each open";
        rig.destroy();
    });
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, RelSerialLine, ::testing::Values(Backend::Bi, Backend::Ci),
                         [](const ::testing::TestParamInfo<Backend>& info) { return nameOf(info.param); });

}  // namespace
