// A client pointed at a sandbox, reading its account's Following timeline as the tray program
// does: each tweet delivered is counted and moves SinceID.
#pragma once

#include "Twitter.h"
#include "Twitter_Data.h"
#include "Twitter_Deployment.h"
#include "sandbox_client.h"

namespace quillory::bench {

inline TTwitterTimeline& FollowingOf(const quillory::test::SandboxInfo& AInfo, TTwitter& ATwitter,
                                     int& ADelivered) {
  TTwitterDeployment d;
  d.ApiHost = AInfo.apiHost;
  d.CAFile = AInfo.caFile;
  ApplyDeployment(d, ATwitter);
  TTwitterTimeline& following = ATwitter.Timelines().Following();
  following.SetUserID(AInfo.userId);
  ATwitter.OnAsyncTimeline = [&ADelivered, &following](TTwitterTimelines,
                                                       const TTwitterTweet* ATweet) {
    ++ADelivered;
    following.SetSinceID(ATweet->ID());
  };
  return following;
}

}  // namespace quillory::bench
