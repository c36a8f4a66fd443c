// Reads and writes through usbprn: pipe names, stages, halts and the three control codes.
#include "usbprn_fixture.h"

namespace hxt::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Exercises usbprn's read, write and control-code paths over the fixture's simulated printer
// function. An open chooses a pipe from the digits in its name. Transfers above 6144 bytes go down
// as 6144-byte stages, each sent only after the previous one completes, and a request ends on a
// short stage, a stall, a cancel or its full length. Completion modes decide when URBs finish:
// Inline at once, Deferred later, and Held only when the test calls Release, which lets a test act
// between stages. A stall leaves its pipe halted until that pipe's next request resets it.
TEST_F(UsbPrnTest, TheNumberAtTheEndOfTheNameChoosesThePipe)
{
    struct Case {
        std::u16string name;
        int pipes;
        NTSTATUS status;
        int pipe;  // the pipe a write goes to, -1 none
    };
    // The digits in the name choose the pipe, and a non-digit after them is ignored. Leading zeros
    // do not overflow. A value past the last pipe or beyond 32 bits fails with
    // STATUS_INSUFFICIENT_RESOURCES, a name with no digits fails with STATUS_INVALID_PARAMETER,
    // and an empty name opens the device without a pipe.
    const Case cases[] = {
        {u"\\PIPE00", 2, STATUS_SUCCESS, 0},
        {u"\\PIPE01", 2, STATUS_SUCCESS, 1},
        {u"\\PIPE10", 2, NTSTATUS(STATUS_INSUFFICIENT_RESOURCES), -1},
        {u"\\PIPE10", 11, STATUS_SUCCESS, 10},
        {u"\\PIPE02x", 3, STATUS_SUCCESS, 2},
        {u"\\0000000000000000000002", 3, STATUS_SUCCESS, 2},
        {u"\\PIPE4294967297", 2, NTSTATUS(STATUS_INSUFFICIENT_RESOURCES), -1},  // 2^32 + 1 must not wrap to 1
        {u"\\PIPE99999999999999999999", 2, NTSTATUS(STATUS_INSUFFICIENT_RESOURCES), -1},
        {u"\\PIPE", 2, NTSTATUS(STATUS_INVALID_PARAMETER), -1},
        {u"", 2, STATUS_SUCCESS, -1},
    };
    for (const Case& c : cases) {
        // The names are ASCII, so copying each char16_t into a char is enough for the trace.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " over " + std::to_string(c.pipes) + " pipes");
        // The pipe count decides which numbers are in range: 10 fails over 2 pipes and succeeds
        // over 11.
        ASSERT_EQ(Plug(wdm::PrinterScript(c.pipes)), STATUS_SUCCESS);
        wdm::Handle* h = nullptr;
        ASSERT_EQ(Open(c.name, GENERIC_WRITE, &h), c.status);
        if (NT_SUCCESS(c.status)) {
            uint8_t byte = 0x5A;
            wdm::Result r = wdm::Write(h, &byte, 1);
            if (c.pipe < 0) {
                // A handle without a pipe opens, but it refuses transfers.
                EXPECT_EQ(r.status, STATUS_INVALID_HANDLE);
            } else if (c.pipe == 1) {  // the IN endpoint
                // The write on the IN endpoint is not checked. Instead the handle is reopened for
                // reading and a queued byte is read back.
                function_->QueueInput(1, {0x5A});
                Close(h);
                ASSERT_EQ(Open(c.name, GENERIC_READ, &h), STATUS_SUCCESS);
                EXPECT_EQ(wdm::Read(h, &byte, 1).information, 1u);
            } else {
                EXPECT_EQ(r.status, STATUS_SUCCESS);
                EXPECT_EQ(function_->Received(c.pipe), std::vector<uint8_t>{0x5A});
            }
            Close(h);
        }
        function_.reset();
    }
}

TEST_F(UsbPrnTest, WritesAboveTheUrbLimitGoDownInStagesOfIt)
{
    struct Case {
        ULONG length;
        std::vector<ULONG> urbs;
    };
    // 65536 = 10 × 6144 + 4096.
    const std::vector<ULONG> full = {6144, 6144, 6144, 6144, 6144, 6144, 6144, 6144, 6144, 6144, 4096};
    // Stage sizes are min(remaining, 6144). So 6145 gives 6144 and then 1, and 20000 gives three
    // full stages and 20000 − 18432 = 1568.
    const Case cases[] = {
        {1, {1}},
        {6144, {6144}},
        {6145, {6144, 1}},
        {20000, {6144, 6144, 6144, 1568}},
        {65536, full},
    };
    // Both completion modes must produce the same stages, whether a URB completes inside the call
    // or later.
    for (wdm::Completion mode : {wdm::Completion::Inline, wdm::Completion::Deferred}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.length) + (mode == wdm::Completion::Inline ? " inline" : " deferred"));
            ASSERT_EQ(Plug(), STATUS_SUCCESS);
            function_->SetCompletion(mode);
            wdm::Handle* h = OpenPipe(0);
            std::vector<uint8_t> data = Pattern(c.length);
            wdm::Result r = wdm::Write(h, data.data(), c.length);
            EXPECT_EQ(r.status, STATUS_SUCCESS);
            EXPECT_EQ(r.information, c.length);
            EXPECT_EQ(Transfers(0), c.urbs);
            EXPECT_EQ(function_->Received(0), data);
            Close(h);
            function_.reset();
        }
    }
}

TEST_F(UsbPrnTest, StagesGoDownOneAfterAnother)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> data = Pattern(65536);
    wdm::Request* w = wdm::BeginWrite(h, data.data(), 65536);
    // Only one stage is at the function at any time; each release lets exactly the next one go
    // down.
    for (int stage = 0; stage < 10; ++stage) {
        ASSERT_EQ(function_->Held(), 1u) << stage;
        function_->Release(1);
    }
    // After ten stages the 4096-byte eleventh is still held, so the request is not done.
    EXPECT_FALSE(wdm::Done(w));
    EXPECT_EQ(function_->Held(), 1u);
    function_->Release();
    wdm::Result r = wdm::Finish(w);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 65536u);
    EXPECT_EQ(function_->Received(0), data);
}

TEST_F(UsbPrnTest, TooLongAndPipelessTransfersFail)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    std::vector<uint8_t> data(65537);
    // 65536 is the largest accepted length; one more byte is refused before any URB goes down.
    EXPECT_EQ(wdm::Write(h, data.data(), 65537).status, STATUS_INVALID_PARAMETER);
    wdm::Handle* bare = nullptr;
    ASSERT_EQ(Open(u"", GENERIC_READ | GENERIC_WRITE, &bare), STATUS_SUCCESS);
    // A handle opened without a pipe name has no pipe to transfer on. Neither a single-stage nor a
    // staged length reaches the function.
    EXPECT_EQ(wdm::Read(bare, data.data(), 100).status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(wdm::Write(bare, data.data(), 20000).status, STATUS_INVALID_HANDLE);
    EXPECT_TRUE(Transfers(0).empty());
}

TEST_F(UsbPrnTest, AHandleReadsAndWritesOnlyWithTheAccessItWasOpenedWith)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* reader = OpenPipe(0, GENERIC_READ);
    wdm::Handle* writer = OpenPipe(1, GENERIC_WRITE);
    uint8_t byte = 1;
    // Access is checked against what the open asked for, before any URB goes down.
    EXPECT_EQ(wdm::Write(reader, &byte, 1).status, STATUS_ACCESS_DENIED);
    EXPECT_EQ(wdm::Read(writer, &byte, 1).status, STATUS_ACCESS_DENIED);
    EXPECT_TRUE(Transfers(0).empty());
    EXPECT_TRUE(Transfers(1).empty());
}

TEST_F(UsbPrnTest, AStagedReadCompletesWithTheSumOfItsStages)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(1, GENERIC_READ);
    std::vector<uint8_t> reply = Pattern(15000, 9);
    function_->QueueInput(1, reply);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> buffer(20000, 0);
    wdm::Request* r = wdm::BeginRead(h, buffer.data(), 20000);
    EXPECT_EQ(function_->Held(), 1u);
    // For 20000 bytes asked, the stages are 6144, 6144 and then 6144 again, since 7712 bytes
    // remain. Only 15000 − 12288 = 2712 bytes come back in the third stage, so no fourth stage is
    // sent.
    EXPECT_EQ(ReleaseOneByOne(), 3u);  // the third stage comes back short: the read ends there
    wdm::Result res = wdm::Finish(r);
    EXPECT_EQ(res.status, STATUS_SUCCESS);
    EXPECT_EQ(res.information, 15000u);  // 6144 + 6144 + 2712
    EXPECT_EQ(Transfers(1), (std::vector<ULONG>{6144, 6144, 6144}));
    for (const wdm::UrbRecord& u : function_->Urbs()) {
        if (u.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
            // Every stage of the read is sent with the same flags value, 3.
            EXPECT_EQ(u.flags, 3u);
        }
    }
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buffer.begin()));
    // The part of the buffer past the bytes received is left untouched.
    EXPECT_TRUE(std::all_of(buffer.begin() + 15000, buffer.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(UsbPrnTest, AShortStageEndsAStagedReadWithExactlyTheBytesAtTheStartOfTheBuffer)
{
    struct Case {
        const char* what;
        size_t answer;      // bytes the device has
        ULONG read;         // bytes asked for
        int shortStage;     // the stage cut short
        ULONG cut;          // to this many bytes
        ULONG reported;     // what the read reports
        std::vector<ULONG> urbs;
    };
    // In the middle-stage row, the second stage is cut to 50, giving 6144 + 50 = 6194 after two
    // URBs. In the last-stage row, the last stage of 20000 is 1568 bytes; cut to 10 it gives 18432
    // + 10. With 7000 bytes available for an 8000-byte read, the second stage asks for 1856, gets
    // 856 and the read totals 7000.
    const Case cases[] = {
        {"first stage short", 7000, 8000, 0, 100, 100, {6144}},
        {"middle stage short", 20000, 20000, 1, 50, 6144 + 50, {6144, 6144}},
        {"last stage short", 20000, 20000, 3, 10, 3 * 6144 + 10, {6144, 6144, 6144, 1568}},
        {"the device has less", 7000, 8000, -1, 0, 7000, {6144, 1856}},
    };
    for (wdm::Completion mode : {wdm::Completion::Inline, wdm::Completion::Held}) {
        for (const Case& c : cases) {
            if (mode == wdm::Completion::Inline && c.shortStage > 0)
                continue;  // a later stage can be cut only while it waits at the function
            SCOPED_TRACE(std::string(c.what) + (mode == wdm::Completion::Inline ? " inline" : " held"));
            ASSERT_EQ(Plug(), STATUS_SUCCESS);
            wdm::Handle* h = OpenPipe(1, GENERIC_READ);
            std::vector<uint8_t> answer = Pattern(c.answer, 5);
            function_->QueueInput(1, answer);
            function_->SetCompletion(mode);
            std::vector<uint8_t> buffer(c.read, 0);
            // A cut of the first stage must be set before the read starts, because in Inline mode
            // the read completes inside BeginRead.
            if (c.shortStage == 0)
                function_->ShortNext(1, c.cut);
            wdm::Request* r = wdm::BeginRead(h, buffer.data(), c.read);
            // Held() is zero in Inline mode, so this loop runs only for Held. Each pass cuts the
            // waiting stage if it is the chosen one, then releases it.
            for (int stage = 0; function_->Held(); ++stage) {
                if (stage == c.shortStage && stage > 0)
                    function_->ShortNext(1, c.cut);
                function_->Release(1);
            }
            wdm::Result res = wdm::Finish(r);
            EXPECT_EQ(res.status, STATUS_SUCCESS);
            EXPECT_EQ(res.information, c.reported);
            EXPECT_EQ(Transfers(1), c.urbs);
            EXPECT_TRUE(std::equal(answer.begin(), answer.begin() + c.reported, buffer.begin()));
            EXPECT_TRUE(std::all_of(buffer.begin() + c.reported, buffer.end(), [](uint8_t b) { return b == 0; }));
            // Nothing the device sent is lost: the next reads carry on where this one ended.
            function_->SetCompletion(wdm::Completion::Inline);
            std::vector<uint8_t> all(buffer.begin(), buffer.begin() + c.reported), more(65536);
            // Reads continue until one returns no bytes. The bytes collected must equal what the
            // device had queued; in the first row that is 100 bytes, then the remaining 6900.
            for (wdm::Result next = wdm::Read(h, more.data(), 65536); next.information;
                 next = wdm::Read(h, more.data(), 65536))
                all.insert(all.end(), more.begin(), more.begin() + next.information);
            EXPECT_EQ(all, answer);
            Close(h);
            function_.reset();
        }
    }
}

TEST_F(UsbPrnTest, ACancelledStagedRequestCompletesCancelledWithWhatMoved)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    // A read of a printer that does not answer: its first stage waits at the function.
    wdm::Handle* in = OpenPipe(1, GENERIC_READ);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> buffer(20000);
    // Nothing is queued on pipe 1, so the read's first stage stays held until the request is
    // cancelled.
    wdm::Request* r = wdm::BeginRead(in, buffer.data(), 20000);
    ASSERT_EQ(function_->Held(), 1u);
    // Cancel returns true because the request was still pending. The request completes with what
    // moved, here nothing.
    EXPECT_TRUE(wdm::Cancel(r));
    ASSERT_TRUE(wdm::Done(r));
    wdm::Result res = wdm::Finish(r);
    EXPECT_EQ(res.status, STATUS_CANCELLED);
    EXPECT_EQ(res.information, 0u);
    // Cancelling the request also cancels the URB waiting at the function.
    EXPECT_EQ(function_->Held(), 0u);

    // A write cancelled after two stages: the bytes that went are reported, no further stage goes.
    wdm::Handle* out = OpenPipe(0);
    std::vector<uint8_t> data = Pattern(30000);
    wdm::Request* w = wdm::BeginWrite(out, data.data(), 30000);
    // The first two 6144-byte stages complete; the third is at the function when the cancel
    // arrives.
    EXPECT_EQ(ReleaseOneByOne(2), 2u);
    EXPECT_TRUE(wdm::Cancel(w));
    res = wdm::Finish(w);
    EXPECT_EQ(res.status, STATUS_CANCELLED);
    EXPECT_EQ(res.information, 2u * 6144);
    EXPECT_EQ(function_->Received(0), std::vector<uint8_t>(data.begin(), data.begin() + 2 * 6144));
    // Three URBs went down: the two completed stages and the cancelled third. The last two of the
    // five stages for 30000 bytes never did.
    EXPECT_EQ(Transfers(0).size(), 3u);

    // A finished request is no longer cancelled; the device takes the next transfers.
    function_->SetCompletion(wdm::Completion::Inline);
    w = wdm::BeginWrite(out, data.data(), 30000);
    // Inline completion has already finished the write, so Cancel finds nothing to cancel.
    EXPECT_FALSE(wdm::Cancel(w));
    EXPECT_EQ(wdm::Finish(w).status, STATUS_SUCCESS);
    function_->QueueInput(1, {1, 2, 3});
    EXPECT_EQ(wdm::Read(in, buffer.data(), 20000).information, 3u);
}

TEST_F(UsbPrnTest, AShortTransferReportsTheBytesThatMoved)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    std::vector<uint8_t> data = Pattern(4000);
    // A single-URB write that the function cuts to 1000 bytes still succeeds and reports only
    // those bytes.
    function_->ShortNext(0, 1000);
    wdm::Result r = wdm::Write(h, data.data(), 4000);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 1000u);
    EXPECT_EQ(function_->Received(0), std::vector<uint8_t>(data.begin(), data.begin() + 1000));
    // The URB asked for all 4000 bytes; the short count comes from the function.
    EXPECT_EQ(Transfers(0)[0], 4000u);
    EXPECT_EQ(function_->Urbs().back().flags, 2u);
}

TEST_F(UsbPrnTest, AStallHaltsTheDirectionUntilTheNextRequestResetsThePipe)
{
    for (wdm::Completion mode : {wdm::Completion::Inline, wdm::Completion::Deferred}) {
        ASSERT_EQ(Plug(), STATUS_SUCCESS);
        function_->SetCompletion(mode);
        wdm::Handle* h = OpenPipe(0);
        std::vector<uint8_t> data = Pattern(3000);
        function_->StallNext(0);
        // The stall shows up as a successful request that moved 0 bytes, and it leaves the pipe
        // halted.
        wdm::Result r = wdm::Write(h, data.data(), 3000);
        EXPECT_EQ(r.status, STATUS_SUCCESS);  // the URB failed, not the request
        EXPECT_EQ(r.information, 0u);
        // The next single write resets the pipe and moves nothing.
        r = wdm::Write(h, data.data(), 3000);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 0u);
        // One reset-pipe URB so far, sent by the second write.
        EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 1u);
        r = wdm::Write(h, data.data(), 3000);
        EXPECT_EQ(r.information, 3000u);
        EXPECT_EQ(function_->Received(0), data);

        // A staged write after a stall fails once, after resetting the pipe.
        function_->StallNext(0);
        EXPECT_EQ(wdm::Write(h, data.data(), 100).information, 0u);
        std::vector<uint8_t> big = Pattern(10000);
        // A request longer than 6144 bytes finds the pipe halted, resets it and fails with
        // STATUS_UNSUCCESSFUL. A single-stage request in the same place resets the pipe and
        // succeeds with 0 bytes.
        r = wdm::Write(h, big.data(), 10000);
        EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 2u);
        r = wdm::Write(h, big.data(), 10000);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 10000u);
        // A halted write direction leaves reads alone.
        wdm::Handle* in = OpenPipe(1, GENERIC_READ);
        function_->StallNext(0);
        EXPECT_EQ(wdm::Write(h, data.data(), 10).information, 0u);
        function_->QueueInput(1, {1, 2, 3});
        uint8_t got[3] = {};
        EXPECT_EQ(wdm::Read(in, got, 3).information, 3u);
        Close(in);
        Close(h);
        function_.reset();
    }
}

TEST_F(UsbPrnTest, AStagedWriteStoppedByAStallReportsTheBytesMovedAndTheNextOneResetsThePipe)
{
    for (wdm::Completion mode : {wdm::Completion::Inline, wdm::Completion::Held}) {
        SCOPED_TRACE(mode == wdm::Completion::Inline ? "inline" : "held");
        ASSERT_EQ(Plug(), STATUS_SUCCESS);
        wdm::Handle* h = OpenPipe(0);
        function_->SetCompletion(mode);
        std::vector<uint8_t> data = Pattern(30000);
        // The second stage stalls: no third stage goes, the URB failed and not the request.
        function_->StallNext(0, 1);
        wdm::Request* w = wdm::BeginWrite(h, data.data(), 30000);
        ReleaseOneByOne();
        wdm::Result r = wdm::Finish(w);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 6144u);
        EXPECT_EQ(function_->Received(0), std::vector<uint8_t>(data.begin(), data.begin() + 6144));
        EXPECT_EQ(Transfers(0), (std::vector<ULONG>{6144, 6144}));
        // The stall only leaves the pipe halted; the reset waits for the next request.
        EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 0u);
        // The next staged write resets the pipe and fails; the one after goes whole.
        function_->SetCompletion(wdm::Completion::Inline);
        r = wdm::Write(h, data.data(), 30000);
        // The 30000 bytes are staged, so after the reset this request fails instead of reporting
        // 0.
        EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 1u);
        EXPECT_EQ(wdm::Write(h, data.data(), 30000).information, 30000u);
        Close(h);
        function_.reset();
    }
}

TEST_F(UsbPrnTest, AStallHaltsOnlyItsOwnPipe)
{
    ASSERT_EQ(Plug(wdm::PrinterScript(3)), STATUS_SUCCESS);
    wdm::Handle* first = OpenPipe(0);
    wdm::Handle* third = OpenPipe(2);
    std::vector<uint8_t> data = Pattern(3000);
    function_->StallNext(0);
    EXPECT_EQ(wdm::Write(first, data.data(), 3000).information, 0u);
    // The healthy pipe moves its data and resets nothing.
    EXPECT_EQ(wdm::Write(third, data.data(), 3000).information, 3000u);
    EXPECT_EQ(function_->Received(2), data);
    // Halting is tracked per pipe. Pipe 2's write neither sees pipe 0's halt nor resets anything.
    EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 0u);
    // The stalled pipe is reset by its own next request and then works.
    EXPECT_EQ(wdm::Write(first, data.data(), 3000).information, 0u);
    EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), 1u);
    std::vector<ULONG> resets;
    for (const wdm::UrbRecord& u : function_->Urbs())
        if (u.function == URB_FUNCTION_RESET_PIPE)
            resets.push_back(ULONG(u.pipe));
    // The only reset names pipe 0.
    EXPECT_EQ(resets, std::vector<ULONG>{0});
    EXPECT_EQ(wdm::Write(first, data.data(), 3000).information, 3000u);
    EXPECT_EQ(function_->Received(0), data);
}

TEST_F(UsbPrnTest, TwoStagedTransfersAtOnceDoNotShareTheirState)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* a = OpenPipe(0);
    // 2 - 2 is pipe 0, so both handles share one pipe.
    wdm::Handle* b = OpenPipe(2 - 2);
    function_->SetCompletion(wdm::Completion::Held);
    std::vector<uint8_t> first = Pattern(20000, 1), second = Pattern(20000, 2);
    wdm::Request* w1 = wdm::BeginWrite(a, first.data(), 20000);
    wdm::Request* w2 = wdm::BeginWrite(b, second.data(), 20000);
    wdm::Result r2 = wdm::Finish(w2);
    // Only one staged transfer runs at a time. While the first still has a stage held, the second
    // is refused at once with STATUS_DEVICE_BUSY.
    EXPECT_EQ(r2.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(function_->Held(), 1u);
    // The first write then finishes its four stages, untouched by the refused one.
    EXPECT_EQ(ReleaseOneByOne(), 4u);
    wdm::Result r1 = wdm::Finish(w1);
    EXPECT_EQ(r1.status, STATUS_SUCCESS);
    EXPECT_EQ(r1.information, 20000u);
    EXPECT_EQ(function_->Received(0), first);
    // Once it is done the next one goes.
    function_->SetCompletion(wdm::Completion::Inline);
    EXPECT_EQ(wdm::Write(b, second.data(), 20000).information, 20000u);
}

TEST_F(UsbPrnTest, ControlCodes)
{
    struct Case {
        const char* what;
        ULONG code;
        ACCESS_MASK access;
        bool pipe;
        ULONG port;
        NTSTATUS status;
        size_t resets;       // port resets seen
        size_t pipeResets;   // reset-pipe URBs seen
    };
    const ULONG connected = USBD_PORT_CONNECTED, both = USBD_PORT_CONNECTED | USBD_PORT_ENABLED;
    // A device reset resets the port only when the port is connected but not enabled; with the
    // port enabled or disconnected it succeeds with no reset. Both reset codes need a handle with
    // write access, and the pipe reset also needs a pipe. An unknown function code and an unknown
    // device-type field both fail with STATUS_INVALID_PARAMETER.
    const Case cases[] = {
        {"reset device, port disabled", 0x220004, GENERIC_WRITE, false, connected, STATUS_SUCCESS, 1, 0},
        {"reset device, port enabled", 0x220004, GENERIC_WRITE, false, both, STATUS_SUCCESS, 0, 0},
        {"reset device, port not connected", 0x220004, GENERIC_WRITE, false, 0, STATUS_SUCCESS, 0, 0},
        {"reset device, read-only", 0x220004, GENERIC_READ, true, connected, NTSTATUS(STATUS_ACCESS_DENIED), 0, 0},
        {"reset pipe", 0x220008, GENERIC_WRITE, true, both, STATUS_SUCCESS, 0, 1},
        {"reset pipe without a pipe", 0x220008, GENERIC_WRITE, false, both, NTSTATUS(STATUS_INVALID_PARAMETER), 0, 0},
        {"reset pipe, read-only", 0x220008, GENERIC_READ, true, both, NTSTATUS(STATUS_ACCESS_DENIED), 0, 0},
        {"unknown code", 0x22000C, GENERIC_WRITE, true, both, NTSTATUS(STATUS_INVALID_PARAMETER), 0, 0},
        {"unknown device type", 0x2A0000, GENERIC_WRITE, true, both, NTSTATUS(STATUS_INVALID_PARAMETER), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Plug(), STATUS_SUCCESS);
        // Sets the port status the function returns to the driver's status query.
        function_->SetPortStatus(c.port);
        wdm::Handle* h = nullptr;
        ASSERT_EQ(Open(c.pipe ? u"\\PIPE00" : u"", c.access, &h), STATUS_SUCCESS);
        wdm::Result r = wdm::Ioctl(h, c.code, nullptr, 0, nullptr, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(function_->PortResets(), c.resets);
        EXPECT_EQ(Count(URB_FUNCTION_RESET_PIPE), c.pipeResets);
        // Reading the configuration is open to every handle.
        std::vector<uint8_t> out(64);
        r = wdm::Ioctl(h, 0x220000, nullptr, 0, out.data(), 64);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        // The default printer configuration is 32 bytes and comes back whole in the 64-byte
        // buffer.
        EXPECT_EQ(r.information, 32u);
        out.resize(32);
        EXPECT_EQ(out, wdm::PrinterScript().configDescriptor);
        Close(h);
        function_.reset();
    }
}

TEST_F(UsbPrnTest, TheConfigurationGoesOnlyToABufferThatHoldsAllOfIt)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = OpenPipe(0);
    const std::vector<uint8_t> config = wdm::PrinterScript().configDescriptor;
    ASSERT_EQ(config.size(), 32u);
    // The sizes lie on both sides of 32. They include 0, 9 for the header alone, and a buffer far
    // larger than the configuration.
    for (ULONG size : {0u, 1u, 9u, 10u, 18u, 31u, 32u, 33u, 600u}) {
        SCOPED_TRACE(size);
        // One guard byte past the stated size shows that nothing is written beyond it. For refused
        // sizes, nothing is written at all.
        std::vector<uint8_t> out(size + 1, 0xEE);
        wdm::Result r = wdm::Ioctl(h, 0x220000, nullptr, 0, out.data(), size);
        if (size < config.size()) {
            EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(r.information, 0u);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
        } else {
            EXPECT_EQ(r.status, STATUS_SUCCESS);
            EXPECT_EQ(r.information, config.size());
            EXPECT_TRUE(std::equal(config.begin(), config.end(), out.begin()));
            EXPECT_EQ(out[config.size()], 0xEE);
        }
    }
}

TEST_F(UsbPrnTest, AFailedDeviceResetReachesTheCaller)
{
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    wdm::Handle* h = nullptr;
    ASSERT_EQ(Open(u"", GENERIC_WRITE, &h), STATUS_SUCCESS);
    // A failed port-status query ends the reset with the query's status, before any port reset is
    // sent.
    function_->FailNext(IOCTL_INTERNAL_USB_GET_PORT_STATUS, 0, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(wdm::Ioctl(h, 0x220004, nullptr, 0, nullptr, 0).status, STATUS_DEVICE_NOT_CONNECTED);
    function_->SetPortStatus(USBD_PORT_CONNECTED);
    // With the port connected but not enabled, the reset is sent and its failure is returned to
    // the caller.
    function_->FailNext(IOCTL_INTERNAL_USB_RESET_PORT, 0, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(wdm::Ioctl(h, 0x220004, nullptr, 0, nullptr, 0).status, STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace hxt::test
