import { record } from "../core/log";

export function refreshStaleUid2sFromCache(yqw) {
  record("refreshStaleUid2sFromCache " + yqw.site);
}
