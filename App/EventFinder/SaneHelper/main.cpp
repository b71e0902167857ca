// quillmere-sane: the application's scanner calls, in a process of their own.
//
//   quillmere-sane devices        the devices SANE finds
//   quillmere-sane scan DEVICE    the pages DEVICE scans, each as soon as it is read
//
// What it writes on standard output is laid out in SaneWire.h. The end of its standard input
// (the application closing it, or ending) cancels a scan, as does SIGTERM where the backend
// leaves that signal alone; the device is closed before the helper exits. Some backends end
// their reader threads in ways that can leave a lock of the C library held, so nothing here may
// block the application: it waits for this process only as long as it chooses, and kills it
// after that.

#include "SaneDevice.h"
#include "SaneWire.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::atomic_bool g_stop = false;
static_assert(std::atomic_bool::is_always_lock_free);

void stopOnSignal(int)
{
    g_stop = true;
}

void handleSignals()
{
    std::signal(SIGPIPE, SIG_IGN); // a closed output fails the write instead
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    action.sa_flags = SA_RESTART; // a backend's own reads and waits go on undisturbed
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The application gone (or the thread that started this), the scan is cancelled.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Stops once standard input ends: the application's way of saying stop, as a backend may
// take SIGTERM for itself (the test backend's reader ends the process on it).
void stopAtEndOfInput()
{
    std::thread([] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
        g_stop = true;
    }).detach();
}

// Writes all of `bytes` to standard output; false once it cannot (the reader is gone).
bool writeOut(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

int listDevices()
{
    return writeOut(SaneScanner::Wire::devicesText(SaneDevice::devices())) ? 0 : 1;
}

int scan(const QByteArray &device)
{
    bool told = false;
    SaneDevice::scan(
        device, g_stop,
        [](const QImage &page) {
            const QByteArray record = SaneScanner::Wire::pageRecord(page);
            if (record.isEmpty() || !writeOut(record)) {
                g_stop = true;
                return false;
            }
            return true;
        },
        [&told](SaneScanner::Scan::Outcome outcome) {
            told = writeOut(SaneScanner::Wire::endRecord(outcome));
        });
    return told ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    handleSignals();
    const QByteArrayView command = argc > 1 ? QByteArrayView(argv[1]) : QByteArrayView();
    int status = 2;
    if (argc == 2 && command == "devices")
        status = listDevices();
    else if (argc == 3 && command == "scan") {
        stopAtEndOfInput();
        status = scan(QByteArray(argv[2]));
    } else
        std::fputs("usage: quillmere-sane devices | scan DEVICE\n", stderr);
    std::fflush(stderr);
    // Everything is written and closed; the libraries' exit-time destructors are skipped, as a
    // backend's thread may have left one of their locks held.
    _exit(status);
}
