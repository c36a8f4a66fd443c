// The log of drawing calls the engine received on device surfaces.
#include <mutex>

#include "draw_engine.h"
#include "engine.h"

namespace {

struct Log {
    std::mutex lock;
    std::vector<hxt::test::EngDrawCall> calls;
};

Log& L()
{
    static auto* log = new Log;
    return *log;
}

}  // namespace

namespace hxt::eng {

void RecordCall(const test::EngDrawCall& call)
{
    std::lock_guard g(L().lock);
    L().calls.push_back(call);
}

}  // namespace hxt::eng

namespace hxt::test {

std::vector<EngDrawCall> EngDrawLog()
{
    std::lock_guard g(L().lock);
    return L().calls;
}

void ClearEngDrawLog()
{
    std::lock_guard g(L().lock);
    L().calls.clear();
}

HDEV CreateEngineDevice() { return eng::CreateDevice(u""); }

void DestroyEngineDevice(HDEV hdev) { eng::DestroyDevice(hdev); }

}  // namespace hxt::test
