// Input: settings (attempts, writes), then for each read a length and that many bytes; past the
// input's end the slave is silent. The check must end within the requests it states, whatever
// comes back.
#include "fuzz/FuzzCheck.h"
#include "modbus/SlaveCheck.h"

// Steps one slave check to its end over a simulated line and clock, both lambdas sharing this
// function's locals by reference, so the input bytes are spent in the order the check reads and no
// real time passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t settings = input.Byte();
    TCheckInputs inputs;
    inputs.CharacterTimeUs = 1042;
    // A settings byte of 5 gives 1 + 5 % 3 = 3 attempts, and its bit 2 turns writes on.
    inputs.FailTryCount = 1 + settings % 3;
    inputs.TimingRequests = 3;
    inputs.Writes = (settings & 4) != 0;
    inputs.WritableRegisters = {10, 1 + input.Byte() % 8};
    inputs.WritableCoils = {20, input.Byte() % 12};
    TSlaveCheck check(inputs);

    std::int64_t now = 0;
    TPollPort port;
    port.WriteBytes = [](const ByteString&) { return true; };
    port.ReadBytes = [&input](ByteString& bytes) {
        bytes = input.Take(input.Byte());
        return true;
    };
    port.AwaitAnswer = [&input](std::int32_t, ByteString& bytes, const TAnswerScan&,
                                TReadTiming& timing) {
        bytes = input.Take(input.Byte());
        timing = TReadTiming{};
        // Silence takes no timing bytes from the input and keeps the default timing.
        if (!bytes.empty()) {
            timing.TurnaroundUs = input.Byte() * 100;
            timing.LargestGapUs = input.Byte() * 10;
        }
        return true;
    };
    TLineHooks hooks;
    hooks.Sleep = [&now](std::int64_t microseconds) { now += microseconds; };
    // Each look moves the clock 10 us, so a loop waiting on it alone still ends.
    hooks.NowUs = [&now] { return now += 10; };

    std::int32_t steps = 0;
    // With a bound of 5 at most 6 steps run, so a check that never finishes fails below instead of
    // hanging.
    while (!check.Finished() && steps++ <= check.RequestBound())
        check.Step(port, hooks);
    Check(check.Finished(), "the check ends within its request bound");
    Check(check.Requests() <= check.RequestBound(), "the check keeps to its request bound");
    for (const TProbeResult& result : check.Results())
        Check(!result.Found.empty(), "every probe says what it found");
    return 0;
}
