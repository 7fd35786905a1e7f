#include <gtest/gtest.h>

#include "core/prefs/KeyBindingRegistry.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/input/ShellKeyBindings.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using Resolved = ShellKeyBindings::Resolved;
namespace flags = imk::flags;

TEST(ShellKeyBindings, OnlyBareRightHandModifiersResolve) {
    struct Case {
        std::optional<KeyBinding> binding;
        std::optional<Resolved> expected;
    };
    const Case cases[] = {
        {KeyBinding::modifierTap(ModifierKeySlot::rightOption), Resolved{61, flags::option, flags::option}},
        {KeyBinding::modifierTap(ModifierKeySlot::rightCommand), Resolved{54, flags::command, flags::command}},
        {KeyBinding::modifierTap(ModifierKeySlot::rightControl), Resolved{62, flags::control, flags::control}},
        {KeyBinding::modifierTap(ModifierKeySlot::rightShift), Resolved{60, flags::shift, flags::shift}},
        {KeyBinding::modifierTap(ModifierKeySlot::leftShift), std::nullopt},
        {KeyBinding::modifierTap(ModifierKeySlot::controlPair), std::nullopt},
        {KeyBinding::modifierTap(ModifierKeySlot::caps), std::nullopt},
        {KeyBinding::composeKey("grave"), std::nullopt},
        {KeyBinding::chord(46, 2048, "⌥M"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ShellKeyBindings::resolve(cases[i].binding), cases[i].expected) << i;
}

TEST(ShellKeyBindings, FollowsAChangedBindingAfterTheNotification) {
    testing::ScratchHome home;
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    DistributedNotificationCenter::setShared(std::make_shared<LocalNotificationCenter>(loop));

    auto& bindings = ShellKeyBindings::shared();
    EXPECT_EQ(bindings.voice(), (Resolved{61, flags::option, flags::option})) << "the defaults";
    EXPECT_EQ(bindings.translate(), (Resolved{54, flags::command, flags::command}));

    const KeyBindingRegistry registry;
    auto translate =
        registry.setBinding(KeyBinding::modifierTap(ModifierKeySlot::rightControl), BindableFunction::translate);
    auto voice = registry.setBinding(KeyBinding::chord(0, 2048, "⌥A"), BindableFunction::voice);
    ASSERT_TRUE(translate && translate->empty());
    ASSERT_TRUE(voice && voice->empty());
    EXPECT_EQ(bindings.translate()->keyCode, 54) << "cached until the notification";

    KeyBindingRegistry::postKeyBindingsDidChange();
    loop.runUntilIdle();
    EXPECT_EQ(bindings.translate(), (Resolved{62, flags::control, flags::control}));
    EXPECT_EQ(bindings.voice(), std::nullopt) << "a chord switches the voice key off";
    DistributedNotificationCenter::setShared(nullptr);
}

}  // namespace
}  // namespace sivo
