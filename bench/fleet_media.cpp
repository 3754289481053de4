#include "fleet_media.h"

#include "fleet_wire.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int BytesPerSecond = 16000;
constexpr auto Patience = 60s;
/// What a server sends ahead at the beginning is over by then.
constexpr auto Settling = 5s;
constexpr std::string_view ChunkRequest = "MP3OK";
/// Connections begun and not yet admitted, at most; icecast2 lets five wait in its listen queue.
constexpr int SpeakerWindow = 500;
constexpr int ListenerWindow = 4;

std::string playRequest(const std::string& file, int count) {
    const std::string json =
        R"({"cmd":"PLAYMG","level":9,"filelist":[")" + file + R"("],"snlist":[)" + jsonSerials(count) + "]}";
    return std::to_string(json.size()) + '\n' + json;
}

} // namespace

MediaFleet::MediaFleet(Options options)
    : m_options(std::move(options))
    , m_epoll(epoll_create1(EPOLL_CLOEXEC))
    , m_listeners(static_cast<std::size_t>(m_options.count)) {}

MediaFleet::~MediaFleet() {
    for (const Listener& listener : m_listeners) {
        close(listener.control);
        close(listener.data);
    }
    close(m_epoll);
}

MediaFigures MediaFleet::runSpeakers() {
    const long before = residentKilobytes(m_options.server);
    m_asksForChunks = true;
    for (int i = 0; i < m_options.count; ++i) {
        open(m_listeners[static_cast<std::size_t>(i)].control, i, m_options.port, false);
        runUntil([this, i] { return i - m_admitted < SpeakerWindow; }, "registration");
    }
    runUntil([this] { return m_admitted == m_options.count; }, "registration");
    const int controller = connectLoopback(m_options.controllerPort, 0);
    writeAll(controller, playRequest(m_options.path, m_options.count));
    runUntil([this] { return m_hearing == m_options.count; }, "beginning of the stream");
    const MediaFigures figures = measure(before);
    close(controller);
    return figures;
}

MediaFigures MediaFleet::runListeners() {
    const long before = residentKilobytes(m_options.server);
    for (int i = 0; i < m_options.count; ++i) {
        open(m_listeners[static_cast<std::size_t>(i)].data, i, m_options.port, true);
        runUntil([this, i] { return i - m_hearing < ListenerWindow; }, "beginning of the stream");
    }
    runUntil([this] { return m_hearing == m_options.count; }, "beginning of the stream");
    return measure(before);
}

MediaFigures MediaFleet::measure(long residentBefore) {
    runFor(Settling);
    const auto start = Clock::now();
    for (Listener& listener : m_listeners) {
        listener.bytes = 0;
        listener.worstGap = {};
    }
    const double cpu = cpuMilliseconds(m_options.server);
    runFor(m_options.window);
    const double seconds = milliseconds(Clock::now() - start) / 1000;
    MediaFigures figures;
    figures.cpuPercent = (cpuMilliseconds(m_options.server) - cpu) / seconds / 10;
    for (const Listener& listener : m_listeners) {
        const auto gap = std::max(listener.worstGap, Clock::now() - listener.last);
        figures.worstGapMs = std::max(figures.worstGapMs, milliseconds(gap));
        const double heard = 100 * static_cast<double>(listener.bytes) / BytesPerSecond / seconds;
        figures.starved += heard < 90 ? 1 : 0;
        figures.heardPercent += heard / m_options.count;
    }
    figures.kilobytes =
        static_cast<double>(residentKilobytes(m_options.server) - residentBefore) / m_options.count;
    return figures;
}

void MediaFleet::open(int& fd, int index, std::uint16_t port, bool isData) {
    fd = connectLoopback(port, index);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLET;
    event.data.u64 = static_cast<std::uint64_t>(index) * 2 + (isData ? 1 : 0);
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void MediaFleet::runUntil(const std::function<bool()>& done, const char* what) {
    for (const auto end = Clock::now() + Patience; !done(); turn()) {
        if (Clock::now() > end)
            throw std::runtime_error(std::string(what) + " not done: " + std::to_string(m_hearing) + " hear");
    }
}

void MediaFleet::runFor(std::chrono::milliseconds duration) {
    for (const auto end = Clock::now() + duration; Clock::now() < end;)
        turn();
}

void MediaFleet::turn() {
    std::array<epoll_event, 512> events{};
    const int count = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 5);
    for (int i = 0; i < count; ++i) {
        const epoll_event& event = events[static_cast<std::size_t>(i)];
        const auto index = static_cast<int>(event.data.u64 / 2);
        Listener& listener = m_listeners[event.data.u64 / 2];
        const bool isData = event.data.u64 % 2 == 1;
        bool& greeted = isData ? listener.dataGreeted : listener.controlGreeted;
        if (!greeted && (event.events & EPOLLOUT) != 0) {
            const bool isHttp = isData && !m_asksForChunks;
            writeAll(isData ? listener.data : listener.control,
                     isHttp ? "GET " + m_options.path + " HTTP/1.0\r\n\r\n" : SpeakerWire(0).greeting(index));
            greeted = true;
        }
        if ((event.events & EPOLLIN) == 0)
            continue;
        if (isData)
            readData(listener);
        else
            readControl(listener, index);
    }
}

void MediaFleet::readControl(Listener& listener, int index) {
    std::array<char, 4096> buffer{};
    const ssize_t size = recv(listener.control, buffer.data(), buffer.size(), 0);
    if (size == 0 || (size < 0 && errno != EAGAIN))
        throw std::runtime_error("the server dropped a speaker");
    if (size > 0)
        takeCommand(listener, index, std::string_view(buffer.data(), static_cast<std::size_t>(size)));
}

/// "K", four bytes of an address, two of a port: connect there for the data.
void MediaFleet::takeCommand(Listener& listener, int index, std::string_view bytes) {
    constexpr std::size_t ConnectLength = 7;
    while (!bytes.empty()) {
        if (bytes[0] == 'K' && bytes.size() >= ConnectLength) {
            const auto high = static_cast<unsigned char>(bytes[5]);
            const auto low = static_cast<unsigned char>(bytes[6]);
            if (listener.data < 0)
                open(listener.data, index, static_cast<std::uint16_t>(high << 8 | low), true);
            bytes.remove_prefix(ConnectLength);
        } else {
            const Wire::Step step = SpeakerWire(0).read(bytes);
            if (step.heard == Wire::Heard::Admitted && !listener.admitted) {
                listener.admitted = true;
                ++m_admitted;
            }
            writeAll(listener.control, step.answer);
            bytes.remove_prefix(std::max<std::size_t>(step.consumed, 1));
        }
    }
}

void MediaFleet::readData(Listener& listener) {
    constexpr ssize_t HeartbeatLength = 4;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t size = recv(listener.data, buffer.data(), buffer.size(), 0);
        if (size == 0 || (size < 0 && errno != EAGAIN))
            throw std::runtime_error("the server dropped a listener");
        if (size < 0)
            return;
        if (m_asksForChunks)
            writeAll(listener.data, ChunkRequest);
        if (size == HeartbeatLength)
            continue;
        const auto now = Clock::now();
        m_hearing += listener.last == Clock::time_point() ? 1 : 0;
        if (listener.last != Clock::time_point())
            listener.worstGap = std::max(listener.worstGap, now - listener.last);
        listener.last = now;
        listener.bytes += size;
    }
}

int runStreamSource(std::uint16_t port, const std::string& file) {
    std::ifstream input(file, std::ios::binary);
    const std::string sound{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (sound.empty())
        throw std::runtime_error("no sound in " + file);
    const int fd = connectLoopback(port, 0);
    // The user is "source", the password too.
    writeAll(fd, "SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNlOnNvdXJjZQ==\r\n"
                 "Content-Type: audio/mpeg\r\n\r\n");
    constexpr auto Pause = 100ms;
    constexpr std::size_t Piece = BytesPerSecond / 10;
    auto next = Clock::now();
    for (std::size_t at = 0;; at = at + Piece < sound.size() ? at + Piece : 0) {
        writeAll(fd, std::string_view(sound).substr(at, Piece));
        std::this_thread::sleep_until(next += Pause);
    }
}
