// The event finder's model status as painting and searches read it: the kept answer, with the
// sentence that goes with it, from one thread and from several at once. Each read must stay
// well under a microsecond.
//   not running: a loopback address where nothing listens, checked once before timing, so the
//   answer carries a reason and the longest sentence;
//   turned off: no address, answered from the settings alone.

#include "EventFinder.h"

#include "SystemLanguageModel.h"

#include <QTcpServer>

#include <benchmark/benchmark.h>

namespace {

namespace fm = FoundationModels;

QString closedLoopbackAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const QString address =
        QStringLiteral("http://127.0.0.1:") + QString::number(server.serverPort());
    server.close();
    return address;
}

void readStatus(benchmark::State &state, const QString &endpoint)
{
    if (state.thread_index() == 0) {
        fm::SystemLanguageModel::configure({endpoint, std::nullopt});
        (void)fm::SystemLanguageModel::checkedAvailability();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AppleIntelligence::status());
}

void BM_StatusNotRunning(benchmark::State &state)
{
    static const QString endpoint = closedLoopbackAddress();
    readStatus(state, endpoint);
}
BENCHMARK(BM_StatusNotRunning)->Threads(1)->Threads(4)->UseRealTime();

void BM_StatusTurnedOff(benchmark::State &state)
{
    readStatus(state, QString());
}
BENCHMARK(BM_StatusTurnedOff)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
