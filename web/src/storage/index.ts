export * from './keys';
export { readLocal, writeLocal, removeLocal, removeLocalKeys, readSession, writeSession, parseJson } from './storage';
export { prefsStore, usePrefs, parsePrefs, DEFAULT_PREFS, type Prefs, type PrefKey } from './prefsStore';
export { deviceId } from './deviceId';
export { readAgentMru, touchAgent, autoOpenCandidates, shouldAutoOpen, type AgentMru, type AutoOpenGate } from './mru';
export { readLastVisit, writeLastVisit, useLastVisit } from './lastVisit';
