// The table of open board handles.
#include "driver.h"

namespace fgsim::detail {

void wakeBoards(State& s, int number)
{
    for (auto& entry : s.boards)
        if (number < 0 || entry.second->number == number)
            entry.second->wake.notify_all();
}

}  // namespace fgsim::detail
