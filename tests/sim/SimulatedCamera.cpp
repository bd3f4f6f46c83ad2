/*
 * Runs a simulated camera on a pseudo-terminal. A host opens the slave device whose path
 * devicePath() gives, and a serve thread reads the master side, splits the bytes into frames and
 * answers each one. Under `mutex`, respond() decides whether a frame is silenced, which fault
 * applies and what the CameraModel and the installed Behaviour answer. It then sends the answer
 * outside the lock, paced to the set baud rate. The public methods share that state through the
 * same mutex. A second mutex, `lifecycle`, keeps start, stop and hangUp apart, and a wake pipe
 * lets them cut the thread's waits short.
 */
#include "tests/sim/SimulatedCamera.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/LineSpeed.h"
#include "tests/sim/WireFrame.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// A host that stops in the middle of a frame has given it up.
constexpr auto PARTIAL_FRAME_TIMEOUT = std::chrono::milliseconds(200);
// How long serve() keeps polling without blocking after an answer at a nonzero baud rate, before
// it falls back to a blocking poll.
constexpr auto ACTIVE_LISTENING = std::chrono::milliseconds(2);

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Sets the descriptor to -1 afterwards, so a later closeAll() skips it.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

struct SimulatedCamera::Impl {
    // Counters kept next to each rule: matched counts the frames that passed the rule's filters,
    // and applied counts the faults it has given. Both start at 0 when addRule stores the rule.
    struct RuleState {
        FaultRule rule;
        uint64_t matched = 0;
        uint32_t applied = 0;
    };

    // If the personality has a behaviour factory, that behaviour is installed and powered on here,
    // before any frame or test call.
    explicit Impl(const Personality& p) : personality(p), model(p) {
        if (personality.behaviour) {
            install(personality.behaviour());
        }
    }

    // Camera state, guarded by `mutex`.
    mutable std::mutex mutex;
    mutable std::condition_variable frameAdded;
    mutable std::condition_variable frameHandled;
    const Personality& personality;
    CameraModel model;
    std::unique_ptr<Behaviour> behaviour;
    // The line speed a frame must have to be answered; 0 accepts any speed. Behaviour actions may
    // change it through CameraControl.
    uint32_t lineRate = 0;
    Countdown silentWindow;
    std::deque<Fault> queue;
    std::vector<RuleState> rules;
    std::deque<ReceivedFrame> frames;
    // 0 keeps every frame; any other value keeps only the newest recordLimit frames.
    size_t recordLimit = 0;
    size_t received = 0; // since clearFrames(), also what the limit dropped
    size_t handled = 0;  // answered or left unanswered, never cleared
    // The number of bytes the frame splitter skipped as not part of any frame, copied from the
    // splitter by serve().
    uint64_t discarded = 0;
    std::string path;
    std::string lastError;

    // The serve thread reads this for each answer without taking `mutex`.
    std::atomic<uint32_t> baud{0};

    // Life cycle, guarded by `lifecycle`; the descriptors belong to the thread while it runs.
    std::mutex lifecycle;
    std::thread thread;
    int master = -1;
    int slave = -1; // held open so that the master never sees a hang-up between host opens
    // stop() and hangUp() write a byte to this pipe, and serve() and waitUntil() poll its read end
    // so they can return early.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> hangUpRequested{false};
    // The time at which the previous paced answer's last byte left the wire. start() resets it,
    // and after that only the serve thread uses it.
    Clock::time_point wireFree{};

    // With `mutex` held.
    void install(std::unique_ptr<Behaviour> newBehaviour);
    void act(Clock::time_point now, const std::function<void(Behaviour&, CameraControl&)>& action);
    bool isStatusRead(const ReceivedFrame& frame) const;
    CameraModel::Answer execute(const ReceivedFrame& frame, bool statusRead);
    // At most `bytes` payload bytes; a file read asks the store for no more than those.
    CameraModel::Answer executeShort(const ReceivedFrame& frame, bool statusRead, size_t bytes);

    bool openPty();
    void closeAll();
    void wake();
    void serve();
    // False once the camera has hung up or was told to stop.
    bool process(std::vector<uint8_t> frame, Clock::time_point receivedAt);
    bool respond(std::vector<uint8_t> frame, Clock::time_point receivedAt);
    Fault pickFault(const ReceivedFrame& frame);
    void keep(ReceivedFrame frame); // with `mutex` held
    bool waitUntil(Clock::time_point when);
    bool writeAll(const uint8_t* data, size_t size);
    bool send(const std::vector<uint8_t>& bytes, size_t requestSize, Clock::time_point receivedAt);
};

void SimulatedCamera::Impl::install(std::unique_ptr<Behaviour> newBehaviour) {
    behaviour = std::move(newBehaviour);
    // Every new behaviour, including one set later through setBehaviour, begins with powerOn.
    act(Clock::now(), [](Behaviour& b, CameraControl& control) { b.powerOn(control); });
}

void SimulatedCamera::Impl::act(Clock::time_point now,
                                const std::function<void(Behaviour&, CameraControl&)>& action) {
    if (!behaviour) {
        return;
    }
    // The action reaches the model and the current line rate through CameraControl. A changed
    // lineRate is kept afterwards, and a requested silence starts its window at `now`.
    CameraControl control{model, personality, now, lineRate, std::nullopt};
    action(*behaviour, control);
    lineRate = control.lineRate;
    if (control.silence) {
        silentWindow.start(*control.silence, now);
    }
}

bool SimulatedCamera::Impl::isStatusRead(const ReceivedFrame& frame) const {
    if (frame.command != wire::command::READ || frame.payload.size() != 1) {
        return false;
    }
    const uint64_t first = frame.address;
    // Widened to 64 bits so that address plus length cannot wrap. A read counts when [address,
    // address+length) overlaps the four status bytes. With statusAddress 0x100, 4 bytes read at
    // 0xFE overlap (0xFE < 0x104 and 0x102 > 0x100), but 4 bytes read at 0xFC do not (the end is
    // 0x100).
    const uint64_t end = first + frame.payload[0];
    return first < uint64_t{personality.statusAddress} + 4 && end > personality.statusAddress;
}

CameraModel::Answer SimulatedCamera::Impl::execute(const ReceivedFrame& frame, bool statusRead) {
    const bool write = frame.command == wire::command::WRITE;
    const auto now = frame.receivedAt;
    std::optional<uint8_t> refused;
    if (write) {
        act(now, [&](Behaviour& b, CameraControl& c) { refused = b.refuseWrite(c, frame.address, frame.payload); });
    }
    // A refused write is answered at once with the behaviour's status and no payload, and the
    // model never sees it.
    if (refused) {
        return {*refused, {}};
    }
    // beforeStatusRead runs before beforeRead, so a status update is in place before the read hook
    // and the model's read. Both hooks run only for a range the model can read.
    if (statusRead && model.readable(frame.address, frame.payload[0])) {
        act(now, [](Behaviour& b, CameraControl& c) { b.beforeStatusRead(c); });
    }
    if (frame.command == wire::command::READ && frame.payload.size() == 1 &&
        model.readable(frame.address, frame.payload[0])) {
        act(now, [&](Behaviour& b, CameraControl& c) { b.beforeRead(c, frame.address, frame.payload[0]); });
    }
    auto answer = model.handle(frame.command, frame.address, frame.payload);
    // afterWrite runs only after a write that the model accepted with OK.
    if (write && answer.status == wire::status::OK) {
        act(now, [&](Behaviour& b, CameraControl& c) { b.afterWrite(c, frame.address, frame.payload); });
    }
    return answer;
}

CameraModel::Answer SimulatedCamera::Impl::executeShort(const ReceivedFrame& frame, bool statusRead, size_t bytes) {
    // Any frame other than a one-byte FILE_READ is executed in full, and then its payload is cut
    // to `bytes`.
    if (frame.command != wire::command::FILE_READ || frame.payload.size() != 1) {
        auto answer = execute(frame, statusRead);
        if (answer.payload.size() > bytes) {
            answer.payload.resize(bytes);
        }
        return answer;
    }
    // For a file read, the requested length byte is lowered so the store hands out, and moves
    // past, only the bytes that are answered. A request for 64 bytes with bytes set to 10 asks for
    // 10.
    ReceivedFrame smaller = frame;
    smaller.payload[0] = static_cast<uint8_t>(std::min<size_t>(frame.payload[0], bytes));
    return execute(smaller, statusRead);
}

bool SimulatedCamera::Impl::openPty() {
    std::string error;
    // Each step runs only if all steps before it succeeded, and the errno text of the first
    // failure becomes lastError.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = errnoText("posix_openpt");
    } else if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = errnoText("grantpt/unlockpt");
    }
    char name[128] = {};
    if (error.empty() && ::ptsname_r(master, name, sizeof(name)) != 0) {
        error = errnoText("ptsname_r");
    }
    if (error.empty()) {
        slave = ::open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) {
            error = errnoText("open slave");
        }
    }
    if (error.empty()) {
        // Puts the slave in raw mode at 115200 baud, with CLOCAL so that modem lines are ignored.
        // If tcgetattr fails, the settings stay as they were.
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            ::cfsetspeed(&tio, B115200);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        // A nonblocking master lets serve() read whatever is waiting and lets writeAll() see
        // EAGAIN when the host is not reading.
        const int flags = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
            error = errnoText("pipe2");
        } else {
            wakeRead = pipeFds[0];
            wakeWrite = pipeFds[1];
        }
    }
    // The lock covers only lastError and path; the descriptors are not yet shared with any thread.
    std::lock_guard lock(mutex);
    if (!error.empty()) {
        lastError = error;
        // A failure partway through closes whatever was already opened.
        closeAll();
        return false;
    }
    path = name;
    return true;
}

void SimulatedCamera::Impl::closeAll() {
    closeFd(master);
    closeFd(slave);
    closeFd(wakeRead);
    closeFd(wakeWrite);
}

void SimulatedCamera::Impl::wake() {
    if (wakeWrite >= 0) {
        const uint8_t byte = 1;
        // The pipe is nonblocking, so when it is full the byte is dropped instead of blocking; a
        // byte already waiting wakes the reader just as well.
        [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    }
}

void SimulatedCamera::Impl::serve() {
    wire::FrameSplitter splitter;
    auto lastByte = Clock::now();
    auto quietSince = lastByte; // time spent answering does not count as a quiet line
    uint8_t buffer[4096];
    while (!stopRequested && !hangUpRequested) {
        // With no partial frame, the poll blocks until input or a wake-up arrives. With one, it
        // waits only for what is left of PARTIAL_FRAME_TIMEOUT: 60 ms of quiet leave a 140 ms
        // timeout, and an overrun gives 0.
        int timeoutMs = -1;
        if (splitter.pending() > 0) {
            const auto rest = PARTIAL_FRAME_TIMEOUT - (Clock::now() - quietSince);
            timeoutMs = static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(rest).count()));
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int ready = 0;
        if (baud != 0) {
            // Paced, the camera listens actively for a while after each answer, so that its
            // own wake-up does not add to the wire time it imitates.
            const auto until = Clock::now() + ACTIVE_LISTENING;
            while ((ready = ::poll(fds, 2, 0)) == 0 && Clock::now() < until) {
                std::this_thread::yield();
            }
        }
        if (ready == 0) {
            // Also reached when active listening found nothing before ACTIVE_LISTENING ran out.
            ready = ::poll(fds, 2, timeoutMs);
        }
        // An interrupted poll goes round again, and any other poll error ends the thread.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // A wake-up drains the pipe and goes back to the loop test, which ends the loop once
        // stop() or hangUp() has set its flag.
        if (fds[1].revents & POLLIN) {
            while (::read(wakeRead, buffer, sizeof(buffer)) > 0) {
            }
            continue;
        }
        // Checked before new bytes are taken, so that a late wake-up cannot glue a fresh
        // request onto an abandoned frame.
        if (splitter.pending() > 0 && Clock::now() - quietSince >= PARTIAL_FRAME_TIMEOUT) {
            splitter.dropPending();
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof(buffer));
            if (n > 0) {
                splitter.push({buffer, static_cast<size_t>(n)});
                lastByte = Clock::now();
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        bool goOn = true;
        while (goOn) {
            // One read may bring several frames, so they are handled in order until the splitter
            // has no whole frame left.
            auto frame = splitter.next();
            {
                // Before the frame is handled: a host that has its answer sees the bytes
                // skipped ahead of it counted.
                std::lock_guard lock(mutex);
                discarded = splitter.discarded();
            }
            if (!frame) {
                break;
            }
            // Every frame in a batch gets the time of the read that completed the batch, not the
            // time of its own bytes.
            goOn = process(std::move(*frame), lastByte);
        }
        // The quiet time restarts after answering, so a slow answer does not make the host's next
        // bytes look late.
        quietSince = std::max(lastByte, Clock::now());
        if (!goOn) {
            break;
        }
    }
    // Not running from before the line drops, so that a host that sees the hang-up sees it.
    running = false;
    // Only a hang-up closes the pty here; after stop(), the caller closes everything itself.
    if (hangUpRequested) {
        closeFd(master);
        closeFd(slave);
    }
}

Fault SimulatedCamera::Impl::pickFault(const ReceivedFrame& frame) {
    // Queued faults come first, one per frame, whatever the frame is. Rules are asked only when
    // the queue is empty. An empty queue with no rule that hits gives Fault::none().
    if (!queue.empty()) {
        const Fault fault = queue.front();
        queue.pop_front();
        return fault;
    }
    std::optional<Fault> chosen;
    for (auto& state : rules) {
        const FaultRule& rule = state.rule;
        if ((rule.command && *rule.command != frame.command) ||
            (rule.firstAddress && frame.address < *rule.firstAddress) ||
            (rule.lastAddress && frame.address > *rule.lastAddress) || (rule.matches && !rule.matches(frame))) {
            continue;
        }
        // Every rule whose filters match counts the frame, even after an earlier rule has been
        // chosen, so each rule's skip and every see all matching frames. Of the rules that hit,
        // the earliest in addRule order wins.
        const uint64_t index = state.matched++;
        const uint32_t every = rule.everyNth == 0 ? 1 : rule.everyNth;
        // With skip 2 and every 3, the matching frames numbered 2, 5, 8 and so on (counting from
        // 0) hit. everyNth 0 counts as 1, and limit 0 means no limit.
        const bool hits = index >= rule.skipFirst && (index - rule.skipFirst) % every == 0 &&
                          (rule.limit == 0 || state.applied < rule.limit);
        if (hits && !chosen) {
            ++state.applied;
            chosen = rule.fault;
        }
    }
    return chosen.value_or(Fault::none());
}

void SimulatedCamera::Impl::keep(ReceivedFrame frame) {
    frames.push_back(std::move(frame));
    ++received;
    // received counts the frame even when the record limit drops the oldest one.
    while (recordLimit > 0 && frames.size() > recordLimit) {
        frames.pop_front();
    }
    frameAdded.notify_all();
}

bool SimulatedCamera::Impl::process(std::vector<uint8_t> raw, Clock::time_point receivedAt) {
    const bool goOn = respond(std::move(raw), receivedAt);
    // Only once the answer is out: a host that sees the count must find every byte of it.
    std::lock_guard lock(mutex);
    // The frame is also counted when respond() ends the thread, so a hang-up frame counts as
    // handled.
    ++handled;
    frameHandled.notify_all();
    return goOn;
}

bool SimulatedCamera::Impl::respond(std::vector<uint8_t> raw, Clock::time_point receivedAt) {
    ReceivedFrame record;
    // The last byte is the checksum, and the bytes between the header and it are the payload. The
    // line speed is read from the slave as the host set it.
    record.checksumOk = wire::checksumOf(raw) == raw.back();
    record.packetId = raw[0] & 0x0F;
    record.command = raw[1];
    record.address = wire::addressOf(raw);
    record.payload.assign(raw.begin() + wire::HEADER_SIZE, raw.end() - 1);
    record.receivedAt = receivedAt;
    record.raw = std::move(raw);
    record.lineSpeed = readLineSpeed(slave);

    std::vector<std::vector<uint8_t>> answers;
    Fault fault;
    size_t requestSize = 0;
    {
        std::lock_guard lock(mutex);
        const bool statusRead = record.checksumOk && isStatusRead(record);
        // A silent window swallows every frame, whatever it is. With a lineRate set, a frame at
        // another speed goes unanswered too. Either way the frame is recorded but gets no fault
        // and no answer.
        if (silentWindow.take(receivedAt, statusRead)) {
            record.silence = Silence::Window;
        } else if (lineRate != 0 && record.lineSpeed != lineRate) {
            record.silence = Silence::WrongRate;
        }
        if (record.silence != Silence::None) {
            keep(std::move(record));
            return true;
        }
        fault = pickFault(record);
        record.fault = fault.kind;
        // A hang-up fault records the frame and ends the serve thread, which then closes the pty.
        if (fault.kind == FaultKind::HangUp) {
            keep(std::move(record));
            hangUpRequested = true;
            return false;
        }
        CameraModel::Answer answer;
        // A NoAnswer fault with `executed` set still runs the request against the model and only
        // drops the answer. Without it, the request has no effect.
        const bool lost = fault.kind == FaultKind::NoAnswer && !fault.executed;
        // Checksum errors, and then unknown commands, are answered before any injected status or
        // short reply.
        if (!record.checksumOk) {
            answer.status = wire::status::WRONG_CHECKSUM;
        } else if (!wire::isRequestCommand(record.command)) {
            answer.status = wire::status::UNKNOWN_COMMAND;
        } else if (fault.kind == FaultKind::ErrorStatus) {
            answer.status = fault.status;
        } else if (fault.kind == FaultKind::ShortReply) {
            answer = executeShort(record, statusRead, fault.bytes);
        } else if (!lost) {
            answer = execute(record, statusRead);
        }
        // Builds the answer with the request's packet id and address; the fault kind then changes
        // this frame.
        auto frame = wire::buildFrame(record.packetId, answer.status, record.address, answer.payload);
        switch (fault.kind) {
        case FaultKind::NoAnswer: frame.clear(); break;
        // Partial keeps only the first `bytes` bytes of the built frame.
        case FaultKind::Partial: frame.resize(std::min(frame.size(), fault.bytes)); break;
        case FaultKind::BadChecksum: frame.back() = static_cast<uint8_t>(frame.back() + 1); break;
        case FaultKind::BadSync:
            // BadSync puts 0xB0 in the first byte's upper bits, keeps the packet id, and reseals
            // the frame.
            frame[0] = static_cast<uint8_t>(0xB0 | record.packetId);
            wire::reseal(frame);
            break;
        // LateOldId first sends a copy that carries the previous packet id (0 wraps to 15), then
        // the real answer.
        case FaultKind::LateOldId: {
            auto old = frame;
            old[0] = static_cast<uint8_t>(wire::SYNC | ((record.packetId - 1) & 0x0F));
            wire::reseal(old);
            answers.push_back(std::move(old));
            break;
        }
        case FaultKind::OtherAddress:
            wire::setAddress(frame, record.address + fault.addressOffset);
            wire::reseal(frame);
            break;
        default: break;
        }
        if (!frame.empty()) {
            answers.push_back(std::move(frame));
        }
        for (const auto& bytes : answers) {
            record.answer.insert(record.answer.end(), bytes.begin(), bytes.end());
        }
        // Only the first answer waits for the request's own wire time; see send().
        requestSize = record.raw.size();
        keep(std::move(record));
    }
    // A Delay fault holds the answer until `delay` after the frame arrived. The wait happens
    // outside the lock, so tests can still read and set state meanwhile.
    if (fault.kind == FaultKind::Delay && !waitUntil(receivedAt + fault.delay)) {
        return false;
    }
    for (const auto& bytes : answers) {
        if (!send(bytes, requestSize, receivedAt)) {
            return false;
        }
        requestSize = 0; // a second frame follows the first on the wire
    }
    return true;
}

bool SimulatedCamera::Impl::waitUntil(Clock::time_point when) {
    using namespace std::chrono;
    // Long waits sleep on the wake pipe so that stop() and hangUp() cut them short.
    while (Clock::now() + milliseconds(2) < when) {
        if (stopRequested || hangUpRequested) {
            return false;
        }
        // While more than 2 ms remain, it polls the wake pipe for about 1 ms less than the rest. A
        // wake byte is left in the pipe for serve() to drain.
        const auto rest = duration_cast<milliseconds>(when - Clock::now()) - milliseconds(1);
        pollfd fd{wakeRead, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, rest.count())));
        if (fd.revents & POLLIN) {
            return false;
        }
    }
    // The last stretch is slept short and then spun, so that paced answers end on time.
    if (const auto rest = when - Clock::now(); rest > microseconds(200)) {
        // If more than 200 us remain, it sleeps until 150 us before `when`, then yields until
        // `when` has passed.
        std::this_thread::sleep_for(rest - microseconds(150));
    }
    while (Clock::now() < when) {
        std::this_thread::yield();
    }
    return !stopRequested && !hangUpRequested;
}

bool SimulatedCamera::Impl::writeAll(const uint8_t* data, size_t size) {
    while (size > 0) {
        // A partial write moves on through the buffer, and EINTR retries at once.
        const ssize_t n = ::write(master, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Any error other than EAGAIN or EINTR means the line is gone, and the caller ends the
        // serve thread.
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        // The host is not reading: wait for room, or for stop().
        pollfd fds[2] = {{master, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
        ::poll(fds, 2, 100);
        // Waits at most 100 ms for room, then writes again unless stop or hang-up was asked for.
        if (stopRequested || hangUpRequested) {
            return false;
        }
    }
    return true;
}

bool SimulatedCamera::Impl::send(const std::vector<uint8_t>& bytes, size_t requestSize, Clock::time_point receivedAt) {
    const uint32_t bitsPerSecond = baud;
    if (bitsPerSecond == 0) {
        return writeAll(bytes.data(), bytes.size());
    }
    // 8N1: ten bits per byte. The answer cannot start before the request has been on the
    // wire, nor before the previous answer has left it.
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / bitsPerSecond);
    // A 10-byte request received at t lets the answer start at t plus 10 byte times, unless an
    // earlier answer holds the wire longer.
    auto time = std::max(wireFree, receivedAt + byteTime * static_cast<int64_t>(requestSize));
    // At 115200 bit/s, 115200/10/10000 rounds down to 1 byte per chunk; at 1000000 bit/s it is 10
    // bytes.
    const size_t chunk = std::max<size_t>(1, bitsPerSecond / 10 / 10'000); // about 100 us of bytes
    for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const size_t n = std::min(chunk, bytes.size() - offset);
        time += byteTime * static_cast<int64_t>(n);
        // A chunk is handed over when its last byte would have arrived.
        if (!waitUntil(time) || !writeAll(bytes.data() + offset, n)) {
            return false;
        }
    }
    // The next answer cannot start before this answer's last byte would have left.
    wireFree = time;
    return true;
}

SimulatedCamera::SimulatedCamera(Personality personality)
    : m_personality(std::move(personality)), m_impl(std::make_unique<Impl>(m_personality)) {}

// Stops and joins the serve thread and closes the pty before the Impl goes away.
SimulatedCamera::~SimulatedCamera() {
    stop();
}

bool SimulatedCamera::start() {
    std::lock_guard life(m_impl->lifecycle);
    if (m_impl->running) {
        std::lock_guard lock(m_impl->mutex);
        m_impl->lastError = "already running";
        return false;
    }
    if (m_impl->thread.joinable()) {
        m_impl->thread.join(); // it ended by a hang-up fault
    }
    // Descriptors left over from a hang-up or an earlier run are closed before a new pty is
    // opened.
    m_impl->closeAll();
    if (!m_impl->openPty()) {
        return false;
    }
    // Flags and wire timing are reset before the thread starts, so nothing from an earlier run
    // holds it back.
    m_impl->stopRequested = false;
    m_impl->hangUpRequested = false;
    m_impl->wireFree = Clock::time_point{};
    m_impl->running = true;
    // The thread uses the Impl through a raw pointer, and the destructor's stop() joins the thread
    // before the Impl is destroyed.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->serve(); });
    return true;
}

void SimulatedCamera::stop() {
    std::lock_guard life(m_impl->lifecycle);
    // Works whether or not the thread is running; after a hang-up it joins the ended thread and
    // closes what is left.
    m_impl->stopRequested = true;
    m_impl->wake();
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
    m_impl->closeAll();
    m_impl->running = false;
}

void SimulatedCamera::hangUp() {
    std::lock_guard life(m_impl->lifecycle);
    // With no thread started, or one already joined by stop(), there is nothing to hang up.
    if (!m_impl->thread.joinable()) {
        return;
    }
    // serve() sees the flag, ends, and closes master and slave itself; closeAll then closes the
    // wake pipe.
    m_impl->hangUpRequested = true;
    m_impl->wake();
    m_impl->thread.join();
    m_impl->closeAll();
}

bool SimulatedCamera::isRunning() const {
    return m_impl->running;
}

std::string SimulatedCamera::devicePath() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->path;
}

std::string SimulatedCamera::lastError() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lastError;
}

void SimulatedCamera::setBaudRate(uint32_t bitsPerSecond) {
    // Takes effect from the next answer the serve thread sends.
    m_impl->baud = bitsPerSecond;
}

uint32_t SimulatedCamera::baudRate() const {
    return m_impl->baud;
}

void SimulatedCamera::setLineRate(uint32_t bitsPerSecond) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->lineRate = bitsPerSecond;
}

uint32_t SimulatedCamera::lineRate() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lineRate;
}

void SimulatedCamera::silence(const Duration& duration) {
    std::lock_guard lock(m_impl->mutex);
    // The window starts now, counted by the status reads that respond() passes to take() or by
    // time, as the Duration says.
    m_impl->silentWindow.start(duration, Clock::now());
}

bool SimulatedCamera::isSilent() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->silentWindow.running(Clock::now());
}

void SimulatedCamera::setBehaviour(std::unique_ptr<Behaviour> behaviour) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->install(std::move(behaviour));
}

// Returns false when no behaviour is installed. Otherwise the action runs under the camera's
// mutex, as a frame's hooks do.
bool SimulatedCamera::withBehaviour(const std::function<void(Behaviour&, CameraControl&)>& action) {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->behaviour) {
        return false;
    }
    m_impl->act(Clock::now(), action);
    return true;
}

std::vector<uint8_t> SimulatedCamera::peek(uint32_t address, uint32_t size) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.peek(address, size);
}

bool SimulatedCamera::poke(uint32_t address, std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.poke(address, bytes);
}

uint32_t SimulatedCamera::statusWord() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.statusWord();
}

void SimulatedCamera::setStatusWord(uint32_t value) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->model.setStatusWord(value);
}

void SimulatedCamera::queueFault(const Fault& fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->queue.push_back(fault);
}

void SimulatedCamera::queueFaults(std::initializer_list<Fault> faults) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->queue.insert(m_impl->queue.end(), faults.begin(), faults.end());
}

void SimulatedCamera::queueNotReady(unsigned count) {
    std::lock_guard lock(m_impl->mutex);
    // Queues `count` not-ready faults for the next `count` exchanges.
    m_impl->queue.insert(m_impl->queue.end(), count, Fault::notReady());
}

void SimulatedCamera::addRule(FaultRule rule) {
    std::lock_guard lock(m_impl->mutex);
    // The rule starts with both of its counters at zero.
    m_impl->rules.push_back({std::move(rule)});
}

void SimulatedCamera::clearFaults() {
    std::lock_guard lock(m_impl->mutex);
    // Drops the queued faults and the rules, together with the rules' counters.
    m_impl->queue.clear();
    m_impl->rules.clear();
}

size_t SimulatedCamera::queuedFaults() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->queue.size();
}

std::vector<ReceivedFrame> SimulatedCamera::frames() const {
    std::lock_guard lock(m_impl->mutex);
    return {m_impl->frames.begin(), m_impl->frames.end()};
}

size_t SimulatedCamera::frameCount() const {
    std::lock_guard lock(m_impl->mutex);
    // Counts frames received since clearFrames(), including any the record limit dropped, so it
    // can be larger than frames().size().
    return m_impl->received;
}

void SimulatedCamera::clearFrames() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->frames.clear();
    m_impl->received = 0;
}

void SimulatedCamera::setRecordLimit(size_t count) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->recordLimit = count;
    // Lowering the limit trims the oldest recorded frames at once; 0 keeps every frame from now
    // on.
    while (count > 0 && m_impl->frames.size() > count) {
        m_impl->frames.pop_front();
    }
}

bool SimulatedCamera::waitForFrames(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    // Counts from the last clearFrames(), so waiting for N right after a clear waits for N new
    // frames.
    return m_impl->frameAdded.wait_for(lock, timeout, [&] { return m_impl->received >= count; });
}

size_t SimulatedCamera::handledCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->handled;
}

bool SimulatedCamera::waitForHandled(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    // handled is never reset, so the count to wait for is absolute: read handledCount() first,
    // then wait for it plus the frames expected.
    return m_impl->frameHandled.wait_for(lock, timeout, [&] { return m_impl->handled >= count; });
}

uint64_t SimulatedCamera::discardedBytes() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->discarded;
}

void SimulatedCamera::writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->model.files().writeFile(path, bytes);
}

std::optional<std::vector<uint8_t>> SimulatedCamera::readFile(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.files().readFile(path);
}

bool SimulatedCamera::makeDirectory(const std::string& path) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.files().makeDirectory(path);
}

bool SimulatedCamera::exists(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.files().exists(path);
}

void SimulatedCamera::setDirectoryListing(const std::string& path, std::optional<std::vector<uint8_t>> listing) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->model.files().setListing(path, std::move(listing));
}

bool SimulatedCamera::isFileOpen() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.files().isOpen();
}

uint8_t SimulatedCamera::openFile(const std::string& path, uint32_t flags) {
    std::lock_guard lock(m_impl->mutex);
    // The path's characters are passed as the raw bytes a host's open request would carry.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    return m_impl->model.files().open(flags, bytes).status;
}

bool SimulatedCamera::isBurstOpen() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.isBurstOpen();
}

std::vector<uint8_t> SimulatedCamera::busPeek(uint32_t busAddress, uint32_t offset, uint32_t size) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.busPeek(busAddress, offset, size);
}

bool SimulatedCamera::busPoke(uint32_t busAddress, uint32_t offset, std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->model.busPoke(busAddress, offset, bytes);
}

} // namespace sim
