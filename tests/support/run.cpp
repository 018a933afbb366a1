// The loop that runs one child: what the test sends and when, what it
// collects, what it does at the late time and at the deadline.
#include "support/run.hpp"

#include "support/spawn.hpp"
#include "support/stream_fixtures.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

using namespace harness;

namespace {

using clock_type = std::chrono::steady_clock;

// How often the child is looked at until its late time.
constexpr std::chrono::milliseconds look_every{5};

// Moves what is ready on `fd` into `text`; closes `fd` at its end. True
// when it brought bytes.
bool drain(int& fd, short revents, std::string& text)
{
    if (revents == 0)
        return false;
    std::array<char, 65536> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || errno != EAGAIN)
        close_fd(fd);
    return n > 0;
}

// Writes what `fd` takes of `input` past `sent`, at most `most` bytes, or
// its next record where `records`. A child that has stopped reading leaves
// the rest unsent.
void send(int& fd, std::string_view input, std::size_t& sent, bool records, std::size_t most)
{
    std::string_view rest = input.substr(sent, most);
    const std::size_t record_end = records ? rest.find(record_break) : std::string_view::npos;
    rest = rest.substr(0, record_end);
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EAGAIN) {
        close_fd(fd);
        sent = input.size();
        return;
    }
    if (n > 0)
        sent += static_cast<std::size_t>(n);
    if (n >= 0 && record_end != std::string_view::npos && n == static_cast<ssize_t>(rest.size()))
        ++sent; // past the break
}

} // namespace

bool available(stream::kind_t kind)
{
    try {
        if (kind == stream::failing)
            const failing_reader probe("");
        if (kind == stream::terminal)
            const terminal probe;
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

namespace {

// One run, from the child's start to its end: what the test sends and when,
// what it collects, and what it does at the late time and at the deadline.
class running {
  public:
    running(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
        : setup_(setup), input_(input),
          started_(start(command, setup, input, prepare(setup, input, failing_, typed_on_))),
          records_(setup.in.kind == stream::datagrams || setup.in.kind == stream::seqpackets ||
                   setup.in.kind == stream::packets),
          started_at_(clock_type::now()), deadline_(started_at_ + time_limit),
          give_up_at_(started_at_ + setup.late_for + give_up_after)
    {
        if (typed_on_) {
            started_.out.fd = fcntl(typed_on_->master(), F_DUPFD_CLOEXEC, 0);
            check(started_.out.fd >= 0, "fcntl");
        }
        if (input.empty() && started_.in.fd >= 0)
            all_sent(started_at_);
    }

    outcome finish()
    {
        while (!step()) {
        }
        close_fd(started_.in.fd);
        collect_end(result_, started_, typed_on_ ? &*typed_on_ : nullptr);
        return result_;
    }

  private:
    // Does what is due, then waits for the streams or the child's end;
    // true once the child has ended.
    bool step()
    {
        const auto time = clock_type::now();
        if (!late_done_)
            watch_for_late_time(time);
        if (close_at_ && time >= *close_at_) {
            close_fd(started_.in.fd);
            close_at_.reset();
            if (setup_.in.late)
                input_done_at_ = time;
        }
        if (time >= deadline_) {
            // A second for SIGTERM to end the child, then SIGKILL.
            kill(started_.pid, result_.timed_out ? SIGKILL : SIGTERM);
            deadline_ = time + std::chrono::seconds(result_.timed_out ? 60 : 1);
            result_.timed_out = true;
        }
        const bool sending = started_.in.fd >= 0 && sent_ < input_.size() &&
                             (!setup_.in.late || late_done_) && took_last_byte();
        std::array<pollfd, 4> watched{{
            {!setup_.out.late || late_done_ ? started_.out.fd : -1, POLLIN, 0},
            {!setup_.err.late || late_done_ ? started_.err.fd : -1, POLLIN, 0},
            {sending ? started_.in.fd : -1, POLLOUT, 0},
            {started_.pidfd, POLLIN, 0},
        }};
        if (poll(watched.data(), watched.size(), timeout(time)) < 0) {
            check(errno == EINTR, "poll");
            return false;
        }
        if (watched[2].revents != 0)
            send_input();
        if (drain(started_.out.fd, watched[0].revents, result_.out))
            note_latency();
        drain(started_.err.fd, watched[1].revents, result_.err);
        return watched[3].revents != 0;
    }

    // Sends what the input takes now: a byte, where it goes a byte at a time.
    void send_input()
    {
        if (setup_.in.late)
            note_late_input();
        // Counted before the byte goes, so that a wake-up for it is seen
        // however soon it comes.
        if (setup_.in.byte_at_a_time)
            waits_before_byte_ = main_thread_state(started_.pid).waits;
        send(started_.in.fd, input_, sent_, records_,
             setup_.in.byte_at_a_time ? 1 : std::string_view::npos);
        if (sent_ == input_.size())
            all_sent(clock_type::now());
    }

    // Whether the child, where the input goes a byte at a time, has woken for
    // the last byte and waits again.
    bool took_last_byte()
    {
        if (waits_before_byte_) {
            const thread_state now = main_thread_state(started_.pid);
            if (now.asleep && now.waits > *waits_before_byte_)
                waits_before_byte_.reset();
        }
        return !waits_before_byte_;
    }

    // The late time comes once the child's main thread has been asleep,
    // not woken once, for `late_for`; or at give_up_at_, if it never is.
    // Samples miss no wake-up between them, which the count of waits
    // shows, however seldom the test gets to take them.
    void watch_for_late_time(clock_type::time_point time)
    {
        const thread_state now = main_thread_state(started_.pid);
        if (!now.asleep)
            still_since_.reset();
        else if (!still_since_ || now.waits != waits_when_still_) {
            still_since_ = time;
            waits_when_still_ = now.waits;
        }
        const bool waited_still = still_since_ && time - *still_since_ >= setup_.late_for;
        if (waited_still || time >= give_up_at_)
            at_late_time(time, waited_still);
    }

    // While the child runs: its streams' state, a late question typed on
    // the terminal, the signal.
    void at_late_time(clock_type::time_point time, bool waited_still)
    {
        late_done_ = true;
        result_.waited_still = waited_still;
        result_.in_flags.during = flags_of(started_.in);
        result_.out_flags.during = flags_of(started_.out);
        if (typed_on_) {
            result_.terminal_modes_kept = typed_on_->modes_kept();
            if (setup_.in.late) {
                note_late_input();
                typed_on_->type(input_);
                input_done_at_ = time;
            }
        }
        if (setup_.signal != 0)
            kill(started_.pid, setup_.signal);
    }

    // The input is all sent: its end comes as `in_end` says.
    void all_sent(clock_type::time_point time)
    {
        if (setup_.in.late)
            input_done_at_ = time;
        if (setup_.in_end == input_end::reset)
            check(write(started_.in.child_copy, "!", 1) == 1, "write");
        if (setup_.in_end == input_end::when_sent || setup_.in_end == input_end::reset)
            close_fd(started_.in.fd);
        else if (setup_.in_end == input_end::a_while_after)
            close_at_ = time + setup_.late_for;
    }

    // When the late input's first byte goes out, whether the child is still
    // waiting for it: running (its pidfd not yet readable), nothing written.
    void note_late_input()
    {
        if (result_.waiting_for_late_input)
            return;
        pollfd ended{started_.pidfd, POLLIN, 0};
        check(poll(&ended, 1, 0) >= 0, "poll");
        result_.waiting_for_late_input =
            ended.revents == 0 && result_.out.size() <= started_.out.filled;
    }

    // The first of the child's own output after a late input's last event.
    void note_latency()
    {
        if (input_done_at_ && !result_.latency && result_.out.size() > started_.out.filled)
            result_.latency = std::chrono::duration_cast<std::chrono::microseconds>(
                clock_type::now() - *input_done_at_);
    }

    // Milliseconds until the next thing due, or the next look at the child
    // before its late time.
    [[nodiscard]] int timeout(clock_type::time_point time) const
    {
        auto wake =
            late_done_ && !waits_before_byte_ ? deadline_ : std::min(time + look_every, deadline_);
        if (close_at_)
            wake = std::min(wake, *close_at_);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - time).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
    }

    const streams& setup_;
    std::string_view input_;
    std::optional<failing_reader> failing_;
    std::optional<terminal> typed_on_;
    child started_;
    bool records_;
    clock_type::time_point started_at_;
    clock_type::time_point deadline_;
    clock_type::time_point give_up_at_;
    std::optional<clock_type::time_point> still_since_; // the child asleep from then on
    long waits_when_still_ = 0;
    // A byte at a time: the child's waits before the last byte went out,
    // until it has woken for it and waits again.
    std::optional<long> waits_before_byte_;
    bool late_done_ = false;
    std::optional<clock_type::time_point> input_done_at_; // the last done to a late input
    std::optional<clock_type::time_point> close_at_;
    std::size_t sent_ = 0;
    outcome result_;
};
} // namespace

outcome run(const std::vector<std::string>& command, std::string_view input, const streams& setup,
            std::chrono::seconds time_limit)
{
    // A child that stops reading must not kill the test with SIGPIPE, nor
    // one at its file-size limit with SIGXFSZ; and the child inherits them
    // ignored where asked.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return running(command, input, setup, time_limit).finish();
}
