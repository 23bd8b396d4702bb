#pragma once

// What an action does when its save is refused because another computer
// saved the same records first: the store then holds the newest records,
// and the action is judged and tried again against them. One policy for the
// window and the command line.

#include <functional>

namespace saku {

class Store;

// The most tries of one action. Each refused try means another computer
// saved in between; five computers importing at once settle long before.
inline constexpr int kMaxConflictTries = 40;

// Runs `attempt` (which judges against the store's data set and saves)
// until it is not refused with DataConflictError. It is tried again while
// each refusal brought news (another computer's save read by the store),
// after a short random pause that grows with the tries, so computers that
// keep meeting each other fall out of step. The last refusal passes on: at
// kMaxConflictTries, or when a refusal brought nothing new (the conflict
// would only repeat). Other failures pass on at once.
void retryOnConflict(Store& store, const std::function<void()>& attempt);

// Test hook: replaces the pause (milliseconds) between tries.
void setConflictPauseHook(std::function<void(int ms)> hook);

}  // namespace saku
