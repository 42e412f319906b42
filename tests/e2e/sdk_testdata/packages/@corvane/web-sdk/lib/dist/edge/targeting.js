import { record } from "../core/log";

export function SkipTargetingForBots() {
  record("SkipTargetingForBots");
}

export function TargetingOncePerSession(sdk) {
  record("TargetingOncePerSession");
  return Promise.resolve({});
}
