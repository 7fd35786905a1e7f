#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ObserverList.h"

namespace sivo {
namespace {

TEST(ObserverList, ObserversEndedWhileToldAreNotCalledAfterwards) {
    ObserverList<const std::string&> list;
    std::vector<std::string> calls;
    Subscription first, second, third;
    first = list.add([&](const std::string& what) {
        calls.push_back("first " + what);
        first.reset();   // ends itself
        second.reset();  // and the next one, before its turn
    });
    second = list.add([&](const std::string& what) { calls.push_back("second " + what); });
    third = list.add([&](const std::string& what) { calls.push_back("third " + what); });

    list.notify("a");
    list.notify("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"first a", "third a", "third b"}));
}

TEST(ObserverList, ASubscriptionMayOutliveItsList) {
    Subscription kept;
    int told = 0;
    {
        auto list = std::make_unique<ObserverList<>>();
        kept = list->add([&] { ++told; });
        list->notify();
        EXPECT_FALSE(list->empty());
    }
    kept.reset();  // the list is gone: nothing to end
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace sivo
