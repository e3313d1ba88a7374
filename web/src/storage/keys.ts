// The page's own storage keys, in one place so no two features drift apart.
export const PREFS_KEY = 'a2a.prefs.v1';
export const DEVICE_ID_KEY = 'a2a_device_id';
export const SIDEBAR_WIDTH_KEY = 'a2a.sidebarWidth';
export const SIDEBAR_COLLAPSED_KEY = 'a2a.sidebarCollapsed';
export const AGENT_MRU_KEY = 'a2a.agentMru';
export const LAST_VISIT_KEY = 'a2a.last-visit';
export const TODAY_DISMISSED_KEY = 'a2a.today-dismissed';
