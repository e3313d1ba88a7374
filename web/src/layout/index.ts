export * from './posture';
export { useLayout, computeLayout, type Layout } from './useLayout';
export * from './sidebarState';
export * from './phoneNav';
export { Sidebar, type SidebarProps } from './Sidebar';
export { PhoneLayout, type PhoneLayoutProps } from './PhoneLayout';
