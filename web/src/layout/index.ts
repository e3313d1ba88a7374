export { useLayout, computeLayout, type Layout } from './useLayout';
export * from './sidebarState';
export { Sidebar, type SidebarProps } from './Sidebar';
export { PhoneLayout, type PhoneLayoutProps } from './PhoneLayout';
export { DesktopWorkspace } from './DesktopWorkspace';
export { Notices, useNotices } from './Notices';
export { PhoneWorkspace } from './PhoneWorkspace';
export { useReturnFocus } from './returnFocus';
export type { WorkspaceModel } from './workspaceModel';
