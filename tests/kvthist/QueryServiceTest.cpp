#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TTempDir.h"
#include "tools/kvthist/THistoryService.h"
#include "tools/kvthist/TJsonValue.h"

using kvthist::TJsonValue;

namespace {

constexpr int64_t T0 = 1767225600000;
const std::string Token = "0123456789abcdef0123456789abcdef";

struct TSent {
    std::string FTopic;
    std::string FPayload;
    std::string FCorrelation;
};

class TRecordingOut : public kvtmqtt::IMqttOut {
  public:
    std::vector<TSent> FSent;
    std::vector<std::string> FSubscribed;
    bool CanSend() const override { return true; }
    using IMqttOut::Publish;
    void Publish(const std::string& topic, const std::string& payload, int, bool,
                 const kvtmqtt::TResponseInfo& response) override {
        FSent.push_back({topic, payload, response.Correlation});
    }
    void Subscribe(const std::string& pattern, int, bool) override {
        FSubscribed.push_back(pattern);
    }
};

class QueryServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        store::TStoreOptions options;
        options.FLocation = FDir / "h.db";
        options.FPlant = "p";
        FStore = store::OpenStore(options);
        for (int i = 0; i < 10; ++i) {
            FStore->Append({"AI_00", T0 + i * 1000, 0.5 * i});
        }
        FStore->BeginGap(T0 + 10000, "link down");
        FStore->Flush(T0 + 10000);
        FService = std::make_unique<kvthist::THistoryService>("plant/line1", *FStore, FOut);
    }
    void Ask(const std::string& topic, const std::string& reply, const std::string& payload) {
        kvtmqtt::TResponseInfo info;
        info.Topic = reply;
        info.Correlation = "corr-16-bytes-xx";
        FService->OnMessage(topic, payload, false, {}, info);
    }

    TTempDir FDir;
    std::unique_ptr<store::TStore> FStore;
    TRecordingOut FOut;
    std::unique_ptr<kvthist::THistoryService> FService;
};

}  // namespace

TEST_F(QueryServiceTest, AnswersTheAskingLoginWithBucketsAndGaps) {
    FService->OnConnected({});
    EXPECT_EQ(FOut.FSubscribed, std::vector<std::string>{"plant/line1/$user/+/$history/query"});
    Ask("plant/line1/$user/op1/$history/query", "plant/line1/$user/op1/$reply/" + Token,
        R"({"vars":["AI_00"],"from":1767225600000,"to":1767225620000,"points":2})");
    ASSERT_EQ(FOut.FSent.size(), 1u);
    EXPECT_EQ(FOut.FSent[0].FTopic, "plant/line1/$user/op1/$reply/" + Token);
    EXPECT_EQ(FOut.FSent[0].FCorrelation, "corr-16-bytes-xx");
    auto answer = TJsonValue::Parse(FOut.FSent[0].FPayload);
    ASSERT_TRUE(answer) << FOut.FSent[0].FPayload;
    EXPECT_TRUE(answer->Member("ok")->Boolean());
    EXPECT_EQ(answer->Member("bucket_ms")->Number(), 10000);
    const auto& buckets = answer->Member("series")->Items().at(0).Member("buckets")->Items();
    ASSERT_EQ(buckets.size(), 1u);
    // start, min, max, mean, last, count, gap before
    std::vector<double> row;
    for (const auto& v : buckets[0].Items()) {
        row.push_back(v.Number());
    }
    EXPECT_EQ(row, (std::vector<double>{double(T0), 0, 4.5, 2.25, 4.5, 10, 0}));
    const auto& gaps = answer->Member("gaps")->Items();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].Member("reason")->String(), "link down");
    EXPECT_EQ(gaps[0].Member("to")->Kind(), TJsonValue::TKind::Null) << "the gap lasts";
}

TEST_F(QueryServiceTest, AnswersOnlyToTheSameLoginsReplyLevel) {
    const std::string query = R"({"vars":["AI_00"],"from":1767225600000,"to":1767225620000})";
    const std::string request = "plant/line1/$user/op1/$history/query";
    struct Row {
        const char* FWhy;
        std::string FTopic;
        std::string FReply;
    } rows[] = {
        {"another login's reply level", request, "plant/line1/$user/op2/$reply/" + Token},
        {"no reply level", request, "plant/line1/$user/op1/" + Token},
        {"a short token", request, "plant/line1/$user/op1/$reply/abc123"},
        {"a token that is no hex", request, "plant/line1/$user/op1/$reply/" + Token + "/x"},
        {"no response topic", request, ""},
        {"another prefix", "plant/line2/$user/op1/$history/query",
         "plant/line2/$user/op1/$reply/" + Token},
        {"no login", "plant/line1/$user//$history/query", "plant/line1/$user//$reply/" + Token},
    };
    for (const Row& row : rows) {
        Ask(row.FTopic, row.FReply, query);
        EXPECT_TRUE(FOut.FSent.empty()) << row.FWhy;
        FOut.FSent.clear();
    }
}

TEST_F(QueryServiceTest, BadRequestsGetAClearRefusal) {
    struct Row {
        const char* FPayload;
        const char* FReason;  // a part of it
    } rows[] = {
        {"not json", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"vars":[],"from":0,"to":1})", "vars must"},
        {R"({"vars":["AI_00"],"from":"yesterday","to":1})", "from and to"},
        {R"({"vars":["AI_00"],"from":1.5,"to":2})", "from and to"},
        {R"({"vars":["AI_00"],"from":1767225620000,"to":1767225600000})", "reversed"},
        {R"({"vars":["AI_00"],"from":0,"to":9007199254740991})", "longer than"},
        {R"({"vars":["AI_00"],"from":0,"to":1,"points":1e9})", "points must"},
        {R"({"vars":["NOPE"],"from":0,"to":1})", "unknown variable NOPE"},
        {R"({"vars":[7],"from":0,"to":1})", "names"},
    };
    for (const Row& row : rows) {
        auto answer = TJsonValue::Parse(FService->Answer(row.FPayload));
        ASSERT_TRUE(answer) << row.FPayload;
        EXPECT_EQ(answer->Member("ok")->Kind(), TJsonValue::TKind::Boolean);
        EXPECT_FALSE(answer->Member("ok")->Boolean());
        EXPECT_NE(answer->Member("reason")->String().find(row.FReason), std::string::npos)
            << row.FPayload << " -> " << answer->Member("reason")->String();
    }
}

TEST(JsonValue, RefusesWhatIsNotOneValue) {
    std::string deep(40, '[');
    for (const std::string& text :
         {std::string(""), std::string("{"), std::string("{\"a\":}"), std::string("[1,]"),
          std::string("\"open"), std::string("1 2"), std::string("nan"), deep}) {
        EXPECT_FALSE(TJsonValue::Parse(text)) << text;
    }
    auto ok = TJsonValue::Parse(R"( {"a":[true,null,-1.5e2,"x\"\u0041"]} )");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Member("a")->Items()[3].String(), "x\"A");
    EXPECT_EQ(ok->Member("a")->Items()[2].Number(), -150);
}
