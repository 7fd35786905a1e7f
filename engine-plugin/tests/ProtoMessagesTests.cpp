// The module's three operations on real sessions of a deployed engine on the
// seed schema. The engine's own C interface fills the same facts into its
// plain structs, which makes it the reference for what the messages carry.

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "rime_ipc.capnp.h"
#include "rime_proto.capnp.h"
#include "support/RelayEngine.h"

namespace {

using sivo::relay::Commit;
using sivo::relay::Context;
using sivo::relay::RimeIpcResponse;
using sivo::relay::Status;
using sivo::relay::testing::flatBytes;
using sivo::relay::testing::RelayEngine;

std::string str(capnp::Text::Reader text) { return std::string(text.cStr(), text.size()); }

// The engine's own view of a session, through its C interface.
struct EngineContext {
    RimeApi* api;
    RimeContext context;
    explicit EngineContext(RimeApi* api, RimeSessionId session) : api(api) {
        RIME_STRUCT_INIT(RimeContext, context);
        EXPECT_TRUE(api->get_context(session, &context));
    }
    ~EngineContext() { api->free_context(&context); }
};

class ProtoMessages : public ::testing::Test {
protected:
    explicit ProtoMessages(RelayEngine::Options options = {})
        : engine(std::move(options)), session(engine.startSession()) {}

    void type(const char* keys) { ASSERT_TRUE(engine.api()->simulate_key_sequence(session, keys)); }

    void fillContext(Context::Builder builder) { engine.proto().context_proto(session, &builder); }
    void fillStatus(Status::Builder builder) { engine.proto().status_proto(session, &builder); }
    void fillCommit(Commit::Builder builder) { engine.proto().commit_proto(session, &builder); }

    std::vector<std::string> labelsOf(Context::Menu::Reader menu) {
        std::vector<std::string> labels;
        for (auto candidate : menu.getCandidates()) labels.push_back(str(candidate.getLabel()));
        return labels;
    }

    RelayEngine engine;
    RimeSessionId session;
};

TEST_F(ProtoMessages, ContextAfterNihaoCarriesInputCompositionAndPage) {
    type("nihao");
    capnp::MallocMessageBuilder message;
    fillContext(message.initRoot<Context>());
    auto context = message.getRoot<Context>().asReader();
    EngineContext reference(engine.api(), session);

    EXPECT_EQ(str(context.getInput()), "nihao");
    EXPECT_EQ(context.getCaretPos(), 5);

    ASSERT_TRUE(context.hasComposition());
    auto composition = context.getComposition();
    const std::string preedit = reference.context.composition.preedit;
    EXPECT_EQ(str(composition.getPreedit()), preedit);
    EXPECT_EQ(composition.getLength(), static_cast<int32_t>(preedit.size()));
    EXPECT_EQ(composition.getLength(), reference.context.composition.length);
    EXPECT_EQ(composition.getCursorPos(), reference.context.composition.cursor_pos);
    EXPECT_EQ(composition.getSelStart(), reference.context.composition.sel_start);
    EXPECT_EQ(composition.getSelEnd(), reference.context.composition.sel_end);
    EXPECT_EQ(composition.getCursorPos(), composition.getLength());
    EXPECT_EQ(str(composition.getCommitTextPreview()), "你好");

    ASSERT_TRUE(context.hasMenu());
    auto menu = context.getMenu();
    EXPECT_EQ(menu.getPageSize(), 6);  // the seed schema's page size
    EXPECT_EQ(menu.getPageNumber(), 0);
    EXPECT_EQ(menu.getIsLastPage(), static_cast<bool>(reference.context.menu.is_last_page));
    EXPECT_EQ(menu.getHighlightedCandidateIndex(), 0);
    EXPECT_FALSE(menu.hasSelectKeys());
    EXPECT_FALSE(menu.hasSelectLabels());

    auto candidates = menu.getCandidates();
    ASSERT_EQ(candidates.size(), static_cast<unsigned>(reference.context.menu.num_candidates));
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(str(candidates[0].getText()), "你好");
    for (unsigned i = 0; i < candidates.size(); ++i) {
        SCOPED_TRACE(i);
        const RimeCandidate& expected = reference.context.menu.candidates[i];
        EXPECT_EQ(str(candidates[i].getText()), expected.text);
        const bool hasComment = expected.comment && *expected.comment;
        ASSERT_EQ(candidates[i].hasComment(), hasComment);
        if (hasComment) {
            EXPECT_EQ(str(candidates[i].getComment()), expected.comment);
        }
    }
    EXPECT_EQ(labelsOf(menu), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// Offsets and lengths are bytes of the UTF-8 preedit, not characters.
TEST_F(ProtoMessages, CompositionCountsBytesOfAPartlyConfirmedPreedit) {
    type("nihao");
    int index = -1;
    {
        EngineContext page(engine.api(), session);
        for (int i = 0; i < page.context.menu.num_candidates; ++i) {
            if (std::string(page.context.menu.candidates[i].text) == "你") index = i;
        }
    }
    ASSERT_GE(index, 0);
    ASSERT_TRUE(engine.api()->select_candidate_on_current_page(session, index));

    capnp::MallocMessageBuilder message;
    fillContext(message.initRoot<Context>());
    auto composition = message.getRoot<Context>().asReader().getComposition();
    EngineContext reference(engine.api(), session);

    const std::string preedit = str(composition.getPreedit());
    EXPECT_EQ(preedit.rfind("你", 0), 0u) << preedit;
    EXPECT_EQ(composition.getLength(), static_cast<int32_t>(preedit.size()));
    EXPECT_EQ(composition.getLength(), reference.context.composition.length);
    EXPECT_EQ(composition.getCursorPos(), reference.context.composition.cursor_pos);
    EXPECT_EQ(composition.getSelStart(), reference.context.composition.sel_start);
    EXPECT_EQ(composition.getSelEnd(), reference.context.composition.sel_end);
    // The confirmed "你" takes three bytes before the open selection.
    EXPECT_GE(composition.getSelStart(), 3);
    EXPECT_EQ(str(composition.getCommitTextPreview()), reference.context.commit_text_preview);
}

TEST_F(ProtoMessages, IdleContextWritesOnlyInputAndCaret) {
    capnp::MallocMessageBuilder message;
    auto builder = message.initRoot<Context>();
    builder.setInput("stale");
    builder.setCaretPos(9);
    fillContext(builder);

    auto context = message.getRoot<Context>().asReader();
    EXPECT_TRUE(context.hasInput());
    EXPECT_EQ(str(context.getInput()), "");
    EXPECT_EQ(context.getCaretPos(), 0);
    EXPECT_FALSE(context.hasComposition());
    EXPECT_FALSE(context.hasMenu());
}

TEST_F(ProtoMessages, StatusCarriesTheSchemaAndState) {
    type("nihao");
    capnp::MallocMessageBuilder message;
    fillStatus(message.initRoot<Status>());
    auto status = message.getRoot<Status>().asReader();

    RIME_STRUCT(RimeStatus, reference);
    ASSERT_TRUE(engine.api()->get_status(session, &reference));
    EXPECT_EQ(str(status.getSchemaId()), "wanxiang");
    EXPECT_EQ(str(status.getSchemaName()), reference.schema_name);
    EXPECT_EQ(str(status.getSchemaName()), "万象拼音");
    EXPECT_FALSE(status.getIsDisabled());
    EXPECT_TRUE(status.getIsComposing());
    // The seed's switches start in Chinese, half shape, simplified.
    EXPECT_FALSE(status.getIsAsciiMode());
    EXPECT_FALSE(status.getIsFullShape());
    EXPECT_TRUE(status.getIsSimplified());
    EXPECT_FALSE(status.getIsTraditional());
    EXPECT_FALSE(status.getIsAsciiPunct());
    engine.api()->free_status(&reference);
}

// Each option lands in its own flag, and nothing else in the data word moves.
TEST_F(ProtoMessages, StatusMapsEachOptionToItsOwnFlag) {
    struct OptionBit {
        const char* option;
        int bit;
    };
    const OptionBit options[] = {
        {"ascii_mode", 2}, {"full_shape", 3}, {"simplification", 4}, {"traditional", 5}, {"ascii_punct", 6},
    };
    for (const OptionBit& chosen : options) {
        SCOPED_TRACE(chosen.option);
        for (const OptionBit& other : options) engine.api()->set_option(session, other.option, False);
        engine.api()->set_option(session, chosen.option, True);

        capnp::MallocMessageBuilder message;
        auto builder = message.initRoot<Status>();
        // Bits no field owns, set beforehand, must survive.
        kj::ArrayPtr<kj::byte> data = capnp::AnyStruct::Builder(Status::Builder(builder)).getDataSection();
        ASSERT_EQ(data.size(), 8u);
        data[0] = 0x80;
        for (size_t i = 1; i < data.size(); ++i) data[i] = 0xff;
        fillStatus(builder);

        const uint64_t word = [&] {
            uint64_t value = 0;
            memcpy(&value, data.begin(), sizeof value);
            return value;
        }();
        // Not composing, not disabled: only the chosen option's bit among bits 0-6.
        EXPECT_EQ(word & 0x7f, uint64_t{1} << chosen.bit);
        EXPECT_EQ(word >> 7, ~uint64_t{0} >> 7);
    }
}

TEST_F(ProtoMessages, CommitIsConsumedExactlyOnce) {
    // Nothing pending: the message and the session stay as they are.
    capnp::MallocMessageBuilder idle;
    idle.initRoot<Commit>().setText("keep");
    fillCommit(idle.getRoot<Commit>());
    EXPECT_EQ(str(idle.getRoot<Commit>().asReader().getText()), "keep");

    type("nihao{space}");
    capnp::MallocMessageBuilder first;
    fillCommit(first.initRoot<Commit>());
    EXPECT_EQ(str(first.getRoot<Commit>().asReader().getText()), "你好");

    capnp::MallocMessageBuilder second;
    fillCommit(second.initRoot<Commit>());
    EXPECT_FALSE(second.getRoot<Commit>().asReader().hasText());

    // The engine's own pending commit is gone too.
    RIME_STRUCT(RimeCommit, commit);
    EXPECT_FALSE(engine.api()->get_commit(session, &commit));
    engine.api()->free_commit(&commit);

    // And the session goes on committing.
    type("nihao{space}");
    capnp::MallocMessageBuilder third;
    fillCommit(third.initRoot<Commit>());
    EXPECT_EQ(str(third.getRoot<Commit>().asReader().getText()), "你好");
}

TEST_F(ProtoMessages, UnknownSessionLeavesPrefilledMessagesUntouched) {
    type("nihao");
    const RimeSessionId gone = engine.api()->create_session();
    ASSERT_TRUE(engine.api()->destroy_session(gone));

    for (RimeSessionId unknown : {gone, RimeSessionId{0}, RimeSessionId{0xdeadbeef}}) {
        SCOPED_TRACE(unknown);
        capnp::MallocMessageBuilder commit;
        commit.initRoot<Commit>().setText("keep");
        capnp::MallocMessageBuilder context;
        {
            auto root = context.initRoot<Context>();
            root.setInput("keep");
            root.setCaretPos(9);
            root.initMenu().setPageSize(3);
        }
        capnp::MallocMessageBuilder status;
        {
            auto root = status.initRoot<Status>();
            root.setSchemaId("keep");
            root.setIsAsciiMode(true);
        }
        const std::string commitBefore = flatBytes(commit);
        const std::string contextBefore = flatBytes(context);
        const std::string statusBefore = flatBytes(status);

        auto commitBuilder = commit.getRoot<Commit>();
        auto contextBuilder = context.getRoot<Context>();
        auto statusBuilder = status.getRoot<Status>();
        engine.proto().commit_proto(unknown, &commitBuilder);
        engine.proto().context_proto(unknown, &contextBuilder);
        engine.proto().status_proto(unknown, &statusBuilder);

        EXPECT_EQ(flatBytes(commit), commitBefore);
        EXPECT_EQ(flatBytes(context), contextBefore);
        EXPECT_EQ(flatBytes(status), statusBefore);
    }
}

// Runs a program without a shell and returns what it wrote to stdout.
std::string runForOutput(const std::vector<std::string>& argv, const std::string& inputFile) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inputFile.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0];
    return out;
}

// A client assembles one response from the three filled messages; the
// capnp tool, reading only the schema files, decodes it in its own process.
TEST_F(ProtoMessages, ResponseBuiltFromTheFilledMessagesDecodesInASeparateReader) {
    capnp::MallocMessageBuilder message;
    auto response = message.initRoot<RimeIpcResponse>();
    type("nihao");
    fillContext(response.getContext());
    fillStatus(response.getStatus());
    type("{space}");
    fillCommit(response.getCommit());

    // Places in the encoding: three pointers, in field order, to structs of
    // the schema's sizes.
    capnp::AnyStruct::Reader any = response.asReader();
    EXPECT_EQ(any.getDataSection().size(), 0u);
    auto pointers = any.getPointerSection();
    ASSERT_EQ(pointers.size(), 3u);
    struct Sizes {
        size_t dataBytes;
        unsigned pointers;
    };
    const Sizes sizes[] = {{0, 1}, {8, 3}, {8, 2}};
    for (unsigned i = 0; i < 3; ++i) {
        auto part = pointers[i].getAs<capnp::AnyStruct>();
        EXPECT_EQ(part.getDataSection().size(), sizes[i].dataBytes) << i;
        EXPECT_EQ(part.getPointerSection().size(), sizes[i].pointers) << i;
    }
    auto contextData = pointers[1].getAs<capnp::AnyStruct>().getDataSection();
    int32_t caret = 0;
    memcpy(&caret, contextData.begin(), sizeof caret);
    EXPECT_EQ(caret, 5);
    EXPECT_EQ(pointers[2].getAs<capnp::AnyStruct>().getDataSection()[0], 0x12);  // composing, simplified

    const std::string file = (engine.root() / "response.bin").string();
    {
        std::ofstream out(file, std::ios::binary);
        out << flatBytes(message);
    }
    const std::string decoded =
        runForOutput({CAPNP_EXECUTABLE, "decode", "--short", std::string("-I") + RELAY_CAPNP_INCLUDE,
                      RELAY_SCHEMA_DIR "/rime_ipc.capnp", "RimeIpcResponse"},
                     file);

    EXPECT_NE(decoded.find("commit = (text = \"你好\")"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("input = \"nihao\", caretPos = 5"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("commitTextPreview = \"你好\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("pageSize = 6, pageNumber = 0"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("(text = \"你好\", label = \"1\")"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("status = (schemaId = \"wanxiang\", schemaName = \"万象拼音\", "
                           "isDisabled = false, isComposing = true, isAsciiMode = false, "
                           "isFullShape = false, isSimplified = true, isTraditional = false, "
                           "isAsciiPunct = false)"),
              std::string::npos)
        << decoded;
}

// Sessions on the seed schema with its menu patched.
struct MenuCase {
    const char* name;
    const char* patch;
    const char* keys;
    std::vector<std::string> labels;
    std::optional<std::string> selectKeys;
    // Absent: no selectLabels list; an entry's nullopt: a null entry.
    std::optional<std::vector<std::optional<std::string>>> selectLabels;
    int pageNumber = 0;
    int highlighted = 0;
    // The engine's own C interface crashes on a label list with a gap, so it
    // cannot serve as the reference there.
    bool engineReportsIt = true;
};

void PrintTo(const MenuCase& menuCase, std::ostream* out) { *out << menuCase.name; }

class PatchedMenu : public ProtoMessages, public ::testing::WithParamInterface<MenuCase> {
protected:
    static RelayEngine::Options patched() {
        RelayEngine::Options options;
        options.schemaPatch = GetParam().patch;
        return options;
    }
    PatchedMenu() : ProtoMessages(patched()) {}
};

TEST_P(PatchedMenu, PageLabelsFollowTheSchema) {
    const MenuCase& param = GetParam();
    type(param.keys);
    capnp::MallocMessageBuilder message;
    fillContext(message.initRoot<Context>());
    auto context = message.getRoot<Context>().asReader();

    ASSERT_TRUE(context.hasMenu());
    auto menu = context.getMenu();
    EXPECT_EQ(menu.getPageNumber(), param.pageNumber);
    EXPECT_EQ(menu.getHighlightedCandidateIndex(), param.highlighted);
    if (param.engineReportsIt) {
        EngineContext reference(engine.api(), session);
        EXPECT_EQ(menu.getPageSize(), reference.context.menu.page_size);
        EXPECT_EQ(menu.getPageNumber(), reference.context.menu.page_no);
        EXPECT_EQ(menu.getHighlightedCandidateIndex(), reference.context.menu.highlighted_candidate_index);
        ASSERT_EQ(menu.getCandidates().size(), static_cast<unsigned>(reference.context.menu.num_candidates));
        for (unsigned i = 0; i < menu.getCandidates().size(); ++i) {
            EXPECT_EQ(str(menu.getCandidates()[i].getText()), reference.context.menu.candidates[i].text);
        }
    }
    EXPECT_EQ(labelsOf(menu), param.labels);

    ASSERT_EQ(menu.hasSelectKeys(), param.selectKeys.has_value());
    if (param.selectKeys) {
        EXPECT_EQ(str(menu.getSelectKeys()), *param.selectKeys);
    }

    ASSERT_EQ(menu.hasSelectLabels(), param.selectLabels.has_value());
    if (param.selectLabels) {
        auto labels = menu.getSelectLabels();
        // The same list seen as bare pointers, to tell a null entry from "".
        auto entries = capnp::AnyStruct::Reader(menu)
                           .getPointerSection()[2]
                           .getAs<capnp::AnyList>()
                           .as<capnp::List<capnp::AnyPointer>>();
        ASSERT_EQ(labels.size(), param.selectLabels->size());
        for (unsigned i = 0; i < labels.size(); ++i) {
            const auto& expected = (*param.selectLabels)[i];
            ASSERT_EQ(entries[i].isNull(), !expected.has_value()) << i;
            if (expected) {
                EXPECT_EQ(str(labels[i]), *expected) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, PatchedMenu,
    ::testing::Values(MenuCase{"AlternativeLabels",
                               "patch:\n  menu/alternative_select_labels: [①, ②, ③, ④, ⑤, ⑥]\n",
                               "nihao",
                               {"①", "②", "③", "④", "⑤", "⑥"},
                               std::nullopt,
                               std::vector<std::optional<std::string>>{"①", "②", "③", "④", "⑤", "⑥"}},
                      // A slot whose label is not a plain value shows its number, and the
                      // slots after it keep their own labels.
                      MenuCase{"MissingAlternativeLabel",
                               "patch:\n  menu/alternative_select_labels: [①, {x: 1}, ③, ④, ⑤, ⑥]\n",
                               "nihao",
                               {"①", "2", "③", "④", "⑤", "⑥"},
                               std::nullopt,
                               std::vector<std::optional<std::string>>{"①", std::nullopt, "③", "④", "⑤", "⑥"},
                               0,
                               0,
                               false},
                      MenuCase{"ShortAlternativeListYieldsToSelectKeys",
                               "patch:\n  menu/alternative_select_labels: [①, ②]\n"
                               "  menu/alternative_select_keys: asdfgh\n",
                               "nihao",
                               {"a", "s", "d", "f", "g", "h"},
                               "asdfgh",
                               std::nullopt},
                      MenuCase{"FewSelectKeysThenNumbers",
                               "patch:\n  menu/alternative_select_keys: as\n",
                               "nihao",
                               {"a", "s", "3", "4", "5", "6"},
                               "as",
                               std::nullopt},
                      MenuCase{"SecondPage",
                               "patch:\n  menu/page_size: 5\n",
                               "nihao{Down}{Down}{Down}{Down}{Down}{Down}{Down}",
                               {"1", "2", "3", "4", "5"},
                               std::nullopt,
                               std::nullopt,
                               1,
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

class NonPositivePageSize : public ProtoMessages, public ::testing::WithParamInterface<int> {
protected:
    static RelayEngine::Options patched() {
        RelayEngine::Options options;
        options.schemaPatch = "patch:\n  menu/page_size: " + std::to_string(GetParam()) + "\n";
        return options;
    }
    NonPositivePageSize() : ProtoMessages(patched()) {}
};

// Nothing can be paged by such a size: the menu is left out, the rest stays.
TEST_P(NonPositivePageSize, ContextHasNoMenu) {
    type("nihao");
    capnp::MallocMessageBuilder message;
    fillContext(message.initRoot<Context>());
    auto context = message.getRoot<Context>().asReader();
    EXPECT_EQ(str(context.getInput()), "nihao");
    ASSERT_TRUE(context.hasComposition());
    EXPECT_EQ(str(context.getComposition().getCommitTextPreview()), "你好");
    EXPECT_FALSE(context.hasMenu());
}

INSTANTIATE_TEST_SUITE_P(Sizes, NonPositivePageSize, ::testing::Values(0, -3), [](const auto& info) {
    return info.param == 0 ? std::string("Zero") : std::string("Negative");
});

}  // namespace
