export const targetingEventName = "corvane:targeting";
