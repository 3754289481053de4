// Live sound to many: N speakers that pull one 128 kbit/s stream from speakerd, or N listeners of the
// same stream at icecast2. One thread, plain epoll. bench/media.sh starts the servers and runs it.
//   media file PATH SECONDS                              writes the alarm file that speakerd plays
//   media speakers PID DEVICEPORT COMMANDPORT COUNT SECONDS
//   media listeners PID PORT COUNT SECONDS               is the source of the stream too

#include "fleet_load.h"
#include "fleet_wire.h"
#include "process.h"
#include "tasks/alarms/mgfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int PacketBytes = 1600; // 100 ms of 128 kbit/s
constexpr auto PacketInterval = 100ms;
constexpr int IndexBytes = 8;
constexpr char Mark[] = "SPKR";
constexpr char Heartbeat[] = "HELL"; // between packets, by speakerd
constexpr auto WarmUp = 3s;
/// icecast2 listens with a queue of 5; a connection that finds it full comes again after a second.
constexpr auto IcecastPause = 10ms;

/// Every packet begins with a mark and its number, in decimal digits; the rest is filler.
std::string packet(int index) {
    std::array<char, IndexBytes + 1> number{};
    std::snprintf(number.data(), number.size(), "%08d", index);
    std::string bytes = Mark + std::string(number.data(), IndexBytes);
    bytes.resize(PacketBytes, '.');
    return bytes;
}

struct Listener {
    int fd = -1;
    std::string rest; ///< of a packet that has arrived in part
    int next = -1;    ///< number of the packet expected, -1 before the first
    Clock::time_point last;
};

/// What the listeners have heard.
class Record {
public:
    void take(Listener& listener, std::string_view bytes, Clock::time_point now) {
        std::string& rest = listener.rest;
        rest.append(bytes);
        for (;;) {
            if (rest.rfind(Heartbeat, 0) == 0)
                rest.erase(0, std::strlen(Heartbeat));
            if (rest.size() < PacketBytes)
                return;
            const auto begin = rest.find(Mark);
            if (begin == 0) {
                count(listener, std::string_view(rest).substr(0, PacketBytes), now);
                rest.erase(0, PacketBytes);
            } else {
                m_damaged += listener.next >= 0 ? 1 : 0; // before the first packet there is no order to keep
                rest.erase(0, begin);
            }
        }
    }

    void print(const char* name, int count, double cpuMs, double seconds) {
        std::sort(m_delays.begin(), m_delays.end());
        const auto share = [this](double part) {
            return m_delays.empty()
                       ? 0.0
                       : m_delays[static_cast<std::size_t>(part * static_cast<double>(m_delays.size() - 1))];
        };
        std::printf("| %s | %d | %.2f %% | %.1f us/s | %.1f ms | %.1f ms | %.0f ms | %ld | %ld | %ld |\n",
                    name, count, cpuMs / seconds / 10, cpuMs * 1000 / seconds / count, share(0.5), share(1),
                    m_worstGap, m_heard, m_missing, m_damaged);
    }
    /// Counts from here on; what has been heard keeps its place.
    void begin() {
        m_released.clear();
        m_delays.clear();
        m_worstGap = 0;
        m_heard = m_missing = m_damaged = 0;
    }

private:
    void count(Listener& listener, std::string_view bytes, Clock::time_point now) {
        const int index = std::atoi(std::string(bytes.substr(std::strlen(Mark), IndexBytes)).c_str());
        if (bytes != packet(index)) {
            ++m_damaged;
            return;
        }
        if (listener.next >= 0 && index != listener.next)
            m_missing += index - listener.next;
        if (listener.next >= 0) {
            const auto first = m_released.try_emplace(index, now).first->second;
            m_delays.push_back(milliseconds(now - first));
            m_worstGap = std::max(m_worstGap, milliseconds(now - listener.last));
        }
        ++m_heard;
        listener.next = index + 1;
        listener.last = now;
    }

    std::map<int, Clock::time_point> m_released; ///< when its first listener had it
    std::vector<double> m_delays;
    double m_worstGap = 0;
    long m_heard = 0;
    long m_missing = 0;
    long m_damaged = 0;
};

class Audience {
public:
    explicit Audience(int count)
        : m_epoll(epoll_create1(EPOLL_CLOEXEC))
        , m_listeners(static_cast<std::size_t>(count)) {}
    ~Audience() {
        for (const Listener& listener : m_listeners)
            close(listener.fd);
        close(m_epoll);
    }

    /// `greeting` is sent on each connection; `pull`, when not empty, after each read. `tick` is called after
    /// each connection, which the next one follows after `pause`.
    void connect(std::uint16_t port, const std::function<std::string(int)>& greeting, std::string pull,
                 const std::function<void()>& tick, std::chrono::milliseconds pause) {
        m_pull = std::move(pull);
        for (std::size_t i = 0; i < m_listeners.size(); ++i) {
            m_listeners[i].fd = connectLoopback(port, static_cast<int>(i));
            writeAll(m_listeners[i].fd, greeting(static_cast<int>(i)));
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listeners[i].fd, &event);
            pump(0, tick);
            listen(Clock::now() + pause, tick);
        }
    }

    void pullAll() {
        for (const Listener& listener : m_listeners)
            writeAll(listener.fd, m_pull);
    }

    /// Reads until `end`; `tick` is called about every millisecond and may be empty.
    void listen(Clock::time_point end, const std::function<void()>& tick) {
        while (Clock::now() < end)
            pump(1, tick);
    }

    Record record;

private:
    void pump(int waitMs, const std::function<void()>& tick) {
        std::array<epoll_event, 512> events{};
        const int ready = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), waitMs);
        for (int i = 0; i < ready; ++i)
            read(m_listeners[events[static_cast<std::size_t>(i)].data.u64]);
        if (tick)
            tick();
    }

    void read(Listener& listener) {
        std::array<char, 65536> buffer{};
        const ssize_t got = recv(listener.fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            throw std::runtime_error("a listener lost its connection");
        record.take(listener, {buffer.data(), static_cast<std::size_t>(got)}, Clock::now());
        if (!m_pull.empty())
            writeAll(listener.fd, m_pull);
    }

    int m_epoll;
    std::vector<Listener> m_listeners;
    std::string m_pull;
};

std::string readAnswer(int fd) {
    pollfd wait{fd, POLLIN, 0};
    std::array<char, 4096> buffer{};
    if (poll(&wait, 1, 30000) <= 0)
        throw std::runtime_error("no answer");
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    return {buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0))};
}

int writeFile(const char* path, int seconds) {
    QList<QByteArray> packets;
    for (int i = 0; i < seconds * 10; ++i)
        packets << QByteArray::fromStdString(packet(i));
    mg::Header header;
    header.ms = static_cast<qint32>(PacketInterval.count());
    header.sampleRate = 44100;
    header.samples = seconds * header.sampleRate;
    const QByteArray bytes = mg::pack(header, packets);
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    return 0;
}

int speakers(pid_t server, std::uint16_t devicePort, std::uint16_t commandPort, int count, int seconds) {
    const SpeakerWire wire(count);
    std::vector<int> controls;
    for (int i = 0; i < count; ++i) {
        controls.push_back(connectLoopback(devicePort, i));
        writeAll(controls.back(), wire.greeting(i));
    }
    for (const int control : controls)
        readAnswer(control); // the request for device information: registered
    Audience audience(count);
    audience.connect(
        static_cast<std::uint16_t>(devicePort + 2), [&](int i) { return wire.greeting(i); }, "12345", {},
        0ms);
    audience.listen(Clock::now() + 2s, {});
    audience.pullAll();
    const int controller = connectLoopback(commandPort, 0);
    std::string play = wire.command(Wire::Command::Play, 0);
    play = play.substr(play.find('{'));
    const auto field = [&play](const std::string& from, const std::string& to) {
        const auto at = play.find(from);
        if (at == std::string::npos)
            throw std::runtime_error("unexpected command");
        play.replace(at, from.size(), to);
    };
    field("PLAYOFF", "PLAYMG");
    field(PlayUrl, "live.mg");
    writeAll(controller, play);
    const std::string answer = readAnswer(controller);
    if (answer.find("WELL") == std::string::npos)
        throw std::runtime_error("not played: " + answer);
    audience.listen(Clock::now() + WarmUp, {});
    audience.record.begin();
    const double before = cpuMilliseconds(server);
    audience.listen(Clock::now() + std::chrono::seconds(seconds), {});
    const double cpu = cpuMilliseconds(server) - before;
    audience.record.print("speakerd", count, cpu, seconds);
    for (const int control : controls)
        close(control);
    close(controller);
    return 0;
}

int listeners(pid_t server, std::uint16_t port, int count, int seconds) {
    const int source = connectLoopback(port, 0);
    writeAll(source, "PUT /live HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n");
    if (readAnswer(source).find("200") == std::string::npos)
        throw std::runtime_error("the source is not taken");
    int sent = 0;
    const auto begin = Clock::now();
    const auto feed = [&] {
        for (; Clock::now() >= begin + sent * PacketInterval; ++sent)
            writeAll(source, packet(sent));
    };
    feed();
    Audience audience(count);
    audience.connect(
        port, [](int) { return std::string("GET /live HTTP/1.0\r\n\r\n"); }, {}, feed, IcecastPause);
    audience.listen(Clock::now() + WarmUp, feed);
    audience.record.begin();
    const double before = cpuMilliseconds(server);
    audience.listen(Clock::now() + std::chrono::seconds(seconds), feed);
    const double cpu = cpuMilliseconds(server) - before;
    audience.record.print("icecast2", count, cpu, seconds);
    close(source);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto number = [argv](int i) {
        return std::atoi(argv[i]);
    };
    const auto port = [argv](int i) {
        return static_cast<std::uint16_t>(std::atoi(argv[i]));
    };
    try {
        if (mode == "file" && argc == 4)
            return writeFile(argv[2], number(3));
        if (mode == "speakers" && argc == 7)
            return speakers(number(2), port(3), port(4), number(5), number(6));
        if (mode == "listeners" && argc == 6)
            return listeners(number(2), port(3), number(4), number(5));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "use: see the head of bench/media.cpp\n");
    return 2;
}
