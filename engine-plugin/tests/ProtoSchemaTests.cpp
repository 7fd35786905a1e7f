// The message schema is a wire contract with the module's clients: ids,
// ordinals, code order and the place of every field in the encoding are
// fixed, and nothing may carry a default.

#include <capnp/schema.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rime_ipc.capnp.h"
#include "rime_proto.capnp.h"

namespace {

using capnp::StructSchema;
using Which = capnp::schema::Type::Which;

constexpr uint64_t kProtoFileId = 0xde912f558dde6b99ull;
constexpr uint64_t kIpcFileId = 0xd30600b3651feef7ull;

struct Place {
    const char* name;
    Which type;
    bool pointer;       // pointer slot, else data bits
    unsigned position;  // pointer index, or first data bit
};

struct StructLayout {
    const char* name;
    StructSchema schema;
    uint64_t id;
    uint64_t scopeId;
    unsigned dataWords;
    unsigned pointers;
    std::vector<Place> fields;  // in ordinal order
};

unsigned bitWidth(Which type) {
    switch (type) {
        case Which::BOOL: return 1;
        case Which::INT32: return 32;
        default: return 64;
    }
}

std::vector<StructLayout> layouts() {
    using namespace sivo::relay;
    const uint64_t contextId = 0xd83f3a57c5ffa3b1ull;
    return {
        {"Commit",
         capnp::Schema::from<Commit>(),
         0xf3b93ad8948efd49ull,
         kProtoFileId,
         0,
         1,
         {{"text", Which::TEXT, true, 0}}},
        {"Candidate",
         capnp::Schema::from<Candidate>(),
         0xb85ca6b11dbcfaccull,
         kProtoFileId,
         0,
         3,
         {{"text", Which::TEXT, true, 0}, {"comment", Which::TEXT, true, 1}, {"label", Which::TEXT, true, 2}}},
        {"Context",
         capnp::Schema::from<Context>(),
         contextId,
         kProtoFileId,
         1,
         3,
         {{"composition", Which::STRUCT, true, 0},
          {"menu", Which::STRUCT, true, 1},
          {"input", Which::TEXT, true, 2},
          {"caretPos", Which::INT32, false, 0}}},
        {"Context.Composition",
         capnp::Schema::from<Context::Composition>(),
         0xa08073be77b5c422ull,
         contextId,
         2,
         2,
         {{"length", Which::INT32, false, 0},
          {"cursorPos", Which::INT32, false, 32},
          {"selStart", Which::INT32, false, 64},
          {"selEnd", Which::INT32, false, 96},
          {"preedit", Which::TEXT, true, 0},
          {"commitTextPreview", Which::TEXT, true, 1}}},
        {"Context.Menu",
         capnp::Schema::from<Context::Menu>(),
         0xd1314a0558288a00ull,
         contextId,
         2,
         3,
         {{"pageSize", Which::INT32, false, 0},
          {"pageNumber", Which::INT32, false, 32},
          {"isLastPage", Which::BOOL, false, 64},
          {"highlightedCandidateIndex", Which::INT32, false, 96},
          {"candidates", Which::LIST, true, 0},
          {"selectKeys", Which::TEXT, true, 1},
          {"selectLabels", Which::LIST, true, 2}}},
        {"Status",
         capnp::Schema::from<Status>(),
         0x9c21caf3324c97f8ull,
         kProtoFileId,
         1,
         2,
         {{"schemaId", Which::TEXT, true, 0},
          {"schemaName", Which::TEXT, true, 1},
          {"isDisabled", Which::BOOL, false, 0},
          {"isComposing", Which::BOOL, false, 1},
          {"isAsciiMode", Which::BOOL, false, 2},
          {"isFullShape", Which::BOOL, false, 3},
          {"isSimplified", Which::BOOL, false, 4},
          {"isTraditional", Which::BOOL, false, 5},
          {"isAsciiPunct", Which::BOOL, false, 6}}},
        {"RimeIpcResponse",
         capnp::Schema::from<RimeIpcResponse>(),
         0xe78e451126c0702aull,
         kIpcFileId,
         0,
         3,
         {{"commit", Which::STRUCT, true, 0}, {"context", Which::STRUCT, true, 1}, {"status", Which::STRUCT, true, 2}}},
    };
}

TEST(ProtoSchema, StructsKeepTheirIdsSizesAndFieldPlaces) {
    for (const StructLayout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        auto node = layout.schema.getProto();
        EXPECT_EQ(node.getId(), layout.id);
        EXPECT_EQ(node.getScopeId(), layout.scopeId);
        EXPECT_EQ(node.getStruct().getDataWordCount(), layout.dataWords);
        EXPECT_EQ(node.getStruct().getPointerCount(), layout.pointers);
        EXPECT_FALSE(node.getStruct().getIsGroup());
        EXPECT_EQ(node.getStruct().getDiscriminantCount(), 0u);

        auto fields = layout.schema.getFields();
        ASSERT_EQ(fields.size(), layout.fields.size());
        for (unsigned ordinal = 0; ordinal < fields.size(); ++ordinal) {
            const Place& expected = layout.fields[ordinal];
            SCOPED_TRACE(expected.name);
            auto field = layout.schema.getFieldByName(expected.name);
            auto proto = field.getProto();
            ASSERT_TRUE(proto.isSlot());
            EXPECT_EQ(proto.getOrdinal().getExplicit(), ordinal);
            EXPECT_EQ(proto.getCodeOrder(), ordinal);
            auto slot = proto.getSlot();
            EXPECT_EQ(slot.getType().which(), expected.type);
            EXPECT_FALSE(slot.getHadExplicitDefault());
            if (expected.pointer) {
                EXPECT_EQ(slot.getOffset(), expected.position);
            } else {
                EXPECT_EQ(slot.getOffset() * bitWidth(expected.type), expected.position);
            }
        }
    }
}

TEST(ProtoSchema, NestedAndListTypesPointAtTheRightStructs) {
    using namespace sivo::relay;
    auto context = capnp::Schema::from<Context>();
    EXPECT_EQ(context.getFieldByName("composition").getType().asStruct(), capnp::Schema::from<Context::Composition>());
    EXPECT_EQ(context.getFieldByName("menu").getType().asStruct(), capnp::Schema::from<Context::Menu>());

    auto menu = capnp::Schema::from<Context::Menu>();
    EXPECT_EQ(menu.getFieldByName("candidates").getType().asList().getElementType().asStruct(),
              capnp::Schema::from<Candidate>());
    EXPECT_EQ(menu.getFieldByName("selectLabels").getType().asList().getElementType().which(), Which::TEXT);

    auto response = capnp::Schema::from<RimeIpcResponse>();
    EXPECT_EQ(response.getFieldByName("commit").getType().asStruct(), capnp::Schema::from<Commit>());
    EXPECT_EQ(response.getFieldByName("context").getType().asStruct(), capnp::Schema::from<Context>());
    EXPECT_EQ(response.getFieldByName("status").getType().asStruct(), capnp::Schema::from<Status>());
}

}  // namespace
