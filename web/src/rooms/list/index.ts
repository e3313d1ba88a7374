export { beginAgentDrag, agentDragRunning, type DragAgent } from '../../roster/agentDrag';
export { dropAgent, type DropHost } from './drop';
export { NewRoomDialog } from './NewRoomDialog';
export { ChatsRoomRows, NewRoomButton, RoomsTabBody, type PhoneRooms } from './PhoneRoomRows';
export { useRoomOpenEvents } from './openEvents';
export { mainRoomList, useRoomList, type RoomListApi } from './roomList';
export { roomMenuEntries, roomSummary, type RoomEntry, type RoomMenuEntry, type RoomSummary } from './rooms';
export { RoomsSection } from './RoomsSection';
