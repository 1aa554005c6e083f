// The timelines and single statuses.
#include <algorithm>
#include <ctime>

#include "json_writer.h"
#include "routes.h"
#include "text.h"

namespace sandbox {

namespace {

// One row of the route table: the path segment after "statuses/", the kind passed to
// serveTimeline, and whether the route needs Access::SignedRead rather than Access::Open.
struct TimelineName {
  const char* name;
  TimelineKind kind;
  bool signedOnly;
};
constexpr TimelineName kTimelines[] = {
    {"public_timeline", TimelineKind::Public, false},
    {"user_timeline", TimelineKind::User, false},
    {"following_timeline", TimelineKind::Following, false},
    {"home_timeline", TimelineKind::Home, true},
    {"friends_timeline", TimelineKind::Friends, true},
    {"mentions", TimelineKind::Mentions, true},
    {"retweeted_by_me", TimelineKind::RetweetedByMe, true},
    {"retweeted_to_me", TimelineKind::RetweetedToMe, true},
    {"retweets_of_me", TimelineKind::RetweetsOfMe, true},
};

// Fills a TimelineQuery from the request, asks the store for the matching tweets, and writes them
// as one JSON array.
void serveTimeline(Call& call, TimelineKind kind) {
  TimelineQuery q;
  q.kind = kind;
  q.sinceId = call.intParam("since_id");
  q.maxId = call.intParam("max_id");
  // count is kept within [1, 200] and page within [1, 100000], so count=500 becomes 200 and page=0
  // becomes 1.
  q.count = static_cast<int>(std::clamp<std::int64_t>(call.intParam("count", 20), 1, 200));
  q.page = static_cast<int>(std::clamp<std::int64_t>(call.intParam("page", 1), 1, 100000));
  q.includeRetweets = call.flag("include_rts");
  // These two kinds need a subject: the user the request names, else the signed-in viewer, else
  // 401. Naming a user who does not exist gives 404.
  if (kind == TimelineKind::User || kind == TimelineKind::Following) {
    if (call.namesUser()) {
      const User* target = call.namedUser();
      if (target == nullptr) return call.error(404, "Not found");
      q.target = target->id;
    } else if (call.viewer) {
      q.target = *call.viewer;
    } else {
      return call.error(401, "Could not authenticate you.",
                        "name a user with user_id or screen_name, or sign the request");
    }
  } else if (call.viewer) {
    q.target = *call.viewer;
  }

  const auto o = call.render(call.flag("trim_user"));
  const auto tweets = call.svc.store.timeline(q);
  JsonWriter w;
  w.beginArray();
  for (const Tweet* t : tweets) call.svc.store.writeTweet(w, *t, o);
  w.endArray();
  sendJson(call.res, 200, w.take());
  // A time in the past only: a status may still come in the current second.
  if (call.svc.layout.conditionalGets && !tweets.empty() &&
      tweets.front()->created < std::time(nullptr)) {
    call.res.set_header("Last-Modified", httpDate(tweets.front()->created));
  }
}

// An absent id, an unparsable id and an unknown id all end in the StatusNotFound refusal.
void showStatus(Call& call, std::optional<std::int64_t> id) {
  const Tweet* t = id ? call.svc.store.tweetById(*id) : nullptr;
  if (t == nullptr) {
    call.refuse(Refusal::StatusNotFound);
    return;
  }
  call.sendTweet(*t, call.render(call.flag("trim_user")));
}

}  // namespace

void registerTimelines(Routes& routes) {
  const Layout& layout = routes.service().layout;
  for (const TimelineName& tl : kTimelines) {
    // following_timeline gets no route at all unless the layout allows it without a signature.
    if (tl.kind == TimelineKind::Following && !layout.unsignedFollowingTimeline) continue;
    // Route patterns are regular expressions, which is why the dot is escaped; each lambda keeps
    // its own copy of the kind.
    routes.get(std::string("statuses/") + tl.name + "\\.json",
               tl.signedOnly ? Access::SignedRead : Access::Open,
               [kind = tl.kind](Call& call) { serveTimeline(call, kind); });
  }

  routes.get(R"(statuses/show/(\d+)\.json)", Access::Open,
             [](Call& call) { showStatus(call, parseInt64(call.match(1))); });
  if (layout.showByParameter) {
    // When the id field is missing, empty text is passed to parseInt64.
    routes.get(R"(statuses/show\.json)", Access::Open,
               [](Call& call) { showStatus(call, parseInt64(call.field("id").value_or(""))); });
  }
}

}  // namespace sandbox
