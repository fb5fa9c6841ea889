#pragma once

// A simulated serial line: a pseudo-terminal whose slave path the program
// opens like any serial port, and any number of simulated devices on its
// master end, each at its own address and speed. A device hears only frames
// sent at its own speed (read from the line settings the program set), and
// in its own parity mode when it is set to, and answers only its own
// address; broadcasts (address 0) are acted on without a reply.

#include "devsim/device.h"
#include "devsim/frame_log.h"
#include "devsim/iec101_secondary.h"
#include "platform/pseudo_terminal.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

struct ReceivedFrame
{
    Bytes Frame;
    std::uint32_t Baud = 0; // the speed the program had set when it arrived
    bool CrcValid = false;
};

class SimulatedLine
{
public:
    SimulatedLine();
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine &) = delete;
    SimulatedLine &operator=(const SimulatedLine &) = delete;

    // Creates the pseudo-terminal and starts serving; false when no
    // pseudo-terminal could be had.
    bool Start();
    void Stop();
    // The device path for the program.
    const std::string &Path() const;

    // Adds a device; the reference stays valid for the line's lifetime.
    SimulatedDevice &AddDevice(const DeviceConfig &config);
    // The first device with the address; null when none.
    SimulatedDevice *FindDevice(std::uint8_t address) const;
    SimulatedDevice &Device(std::size_t index) const;
    std::size_t DeviceCount() const;
    // Adds an IEC 60870-5-101 device; it hears FT1.2 frames at its speed.
    Iec101Secondary &AddIec101Device(const Iec101Config &config);
    Iec101Secondary &Iec101Device(std::size_t index) const;

    // With pacing, requests and replies take the time that their bytes need
    // on a real line at the speed in use; without it they pass at once.
    void SetPacing(bool on);
    // With echo, every byte the program writes comes back to it at once,
    // as from a two-wire RS-485 adapter without echo suppression: its own
    // request arrives ahead of any reply. The turnaround bytes (the idle
    // bus as the adapter turns from sending to receiving) follow each whole
    // frame's echo.
    void SetEcho(bool on, Bytes turnaround = {});
    // The bytes reach the program just ahead of the echo of its next
    // request, once: a station's late reply that came as the request
    // began to go out.
    void SendAheadOfNextEcho(Bytes bytes);
    // How the echo of the program's next request comes, once (or of every
    // request until another shape is set, with Every): behind what (Ahead)
    // and how long after it, and what the adapter did to it.
    enum class EchoDamage {
        None,
        Address,             // its address byte altered
        Function,            // its function byte altered
        FirstByteLost,       // it comes without its first byte
        SplitAfterFirstByte, // its first byte, then SplitPause, then the rest
        BitFlipped,          // the lowest bit of its byte at FlippedByte altered (from the end when negative)
        LastBytesLost,       // it comes without its last CutBytes bytes
        FirstBytesOnly,      // only its first CutBytes bytes come
        Lost,                // it does not come
    };
    struct EchoShape
    {
        Bytes Ahead;
        std::chrono::milliseconds PauseAfterAhead{0};
        EchoDamage Damage = EchoDamage::None;
        std::chrono::milliseconds SplitPause{0};
        std::ptrdiff_t FlippedByte = 0;
        std::size_t CutBytes = 0;
        bool Every = false;
        // The adapter hands the echo over in pieces of this many bytes,
        // PieceGap apart, as a USB adapter does once per tick of its
        // latency timer (0: at once).
        std::size_t PieceBytes = 0;
        std::chrono::milliseconds PieceGap{0};
        // One pause of SplitPause after this many bytes of the echo (0:
        // none).
        std::size_t PauseAfter = 0;
    };
    void ShapeNextEcho(EchoShape shape);
    // Every frame received and sent goes to the logger too; set before Start.
    void SetFrameLogger(FrameLogger logger) { logger_ = std::move(logger); }
    // Every frame the program sent, with the speed it used.
    std::vector<ReceivedFrame> ReceivedFrames() const;
    void ClearReceived();
    // Replies written so far.
    std::size_t RepliesSent() const;
    // Bytes of all replies written so far.
    std::size_t ReplyBytesSent() const;
    // A pause the line made inside an echo or a reply (or ahead of an
    // answer, see TakeAnswerDelays): the one its shape or the speed asked
    // (between two characters of a paced frame, one character's time), and
    // the longest it really made of that design (a loaded machine may wake
    // the line later than asked).
    struct Pause
    {
        std::chrono::microseconds Designed{0};
        std::chrono::microseconds Made{0};
    };
    // The pauses made since the last call, one per design, and starts
    // counting anew.
    std::vector<Pause> TakePauses();
    // How long the line took to answer what the program wrote, counted from
    // its last look that did not find the request yet: a loaded machine may
    // wake the line late for a request, or hold it up before it answers.
    // For each reply, the delay its station's shape asks (and on a paced
    // line the request's own time) and the longest the line took of that
    // design; for whatever the line read, the time until it read it, of no
    // delay by design (a request read after the program wrote its next one
    // is never answered, so this is all it leaves). The time the line
    // spends on one frame is its own: what comes meanwhile counts from its
    // end. Since the last call, one per design, as TakePauses.
    std::vector<Pause> TakeAnswerDelays();
    // Whether the line has found itself idle since the moment: it looked
    // and had nothing of the program's to take in, nothing left to answer.
    // A line the machine still holds up has not: what the program wrote
    // before the moment is not yet in its delays.
    bool IdleSince(std::chrono::steady_clock::time_point moment) const;
    // The speed the program set on its end; 0 when unknown.
    std::uint32_t LineSpeed() const;
    // All line settings the program set on its end.
    bool LineSettings(termios &tio) const;

private:
    void Serve();
    // A frame read too late for its answer to matter (the program wrote
    // another after it) is taken in but not answered.
    void HandleFrame(const Bytes &frame, bool answer = true);
    // Echoes the bytes the program wrote, behind what is to come ahead of
    // them, when the line echoes.
    void Echo(const std::uint8_t *bytes, std::size_t count);
    // Writes the echo in the pieces and with the pause its shape asks.
    void HandOverEcho(const Bytes &echo, const EchoShape &shape);
    // Falls quiet inside an echo or a reply for the pause, and counts the
    // pause it really made.
    void PauseInside(std::chrono::steady_clock::duration pause);
    // Counts a pause made inside what the line sends (see TakePauses).
    void NotePause(std::chrono::steady_clock::duration designed, std::chrono::steady_clock::duration made);
    // Counts the delay of an answer (or of a read) from the look since
    // (see TakeAnswerDelays).
    void NoteAnswerDelay(std::chrono::steady_clock::duration designed, std::chrono::steady_clock::time_point since);
    // True when an IEC 60870-5-101 device took the frame.
    bool HandleIec101Frame(const Bytes &frame, std::uint32_t baud);
    void Send(const Bytes &bytes, std::uint32_t baud);
    // The time the frame takes at the speed on a paced line; none on
    // another.
    std::chrono::steady_clock::duration PacedTime(const Bytes &frame, std::uint32_t baud) const;
    // Writes the bytes to the program, one character time apart when baud
    // is not 0.
    void Write(const std::uint8_t *bytes, std::size_t count, std::uint32_t baud);
    // Sends the late replies whose time has come; the time until the next
    // one is due (at most limit).
    std::chrono::milliseconds SendDueReplies(std::chrono::milliseconds limit);

    struct LateReply
    {
        std::chrono::steady_clock::time_point Due;
        Bytes Frame;
        std::uint32_t Baud = 0;
        // The request's look and the reply's delay (see TakeAnswerDelays).
        std::chrono::steady_clock::time_point Since;
        std::chrono::steady_clock::duration Designed{};
    };

    platform::PseudoTerminal terminal_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
    std::vector<std::unique_ptr<Iec101Secondary>> iec101Devices_;
    // Only a line with IEC devices takes a buffer that reads as an FT1.2
    // frame for a whole one, so Modbus lines work as before.
    std::atomic<bool> hasIec101Devices_{false};
    std::vector<ReceivedFrame> received_;
    // Only the serving thread touches these.
    std::vector<LateReply> lateReplies_;
    // The line's last look before the request in hand came.
    std::chrono::steady_clock::time_point requestSince_{};
    std::atomic<bool> pacing_{false};
    std::atomic<bool> echo_{false};
    // Guarded by mutex_.
    Bytes echoTurnaround_;
    EchoShape nextEcho_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> replies_{0};
    std::atomic<std::size_t> replyBytes_{0};
    // When the line's last look that found it idle began.
    std::atomic<std::chrono::steady_clock::rep> idleSince_{0};
    std::mutex pausesMutex_;
    std::vector<Pause> pauses_;
    std::vector<Pause> answerDelays_;
    FrameLogger logger_;
    std::thread thread_;
};

} // namespace devsim
