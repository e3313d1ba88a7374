// The live map of a room or an agent conversation, and the room's scene poller.
export { FieldView, type FieldViewProps } from './FieldView';
export type { AttentionActions } from './FieldDetails';
export type { FieldMessage } from './field';
export { SCENE_POLL_MS, useRoomScene, useScenePoller, type ScenePoll } from './useRoomScene';
