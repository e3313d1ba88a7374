export * from './shortcuts';
export { useShortcuts } from './useShortcuts';
