// What the app knows of the signed-in workspace, handed as one object to
// whichever layout shows it: the desktop and the phone read the same facts
// and differ only in what they add around them.
import type { ConversationsApi } from '../conversations/useConversations';
import type { AccountState, MyAgent } from '../model/account';
import type { NeedsYouApi } from '../needsYou/useNeedsYou';
import type { NowAgent, NowRailProps } from '../needsYou/NowViews';
import type { RoomListApi } from '../rooms/list/roomList';
import type { RoomsRoot } from '../rooms/list/useRoomsRoot';
import type { CoordRouterApi } from '../rooms/useCoordRouter';

export interface WorkspaceModel {
  account: Pick<AccountState, 'signedIn' | 'status' | 'errorText' | 'setErrorText' | 'openMyTeam' | 'rosterLoaded'>;
  agents: readonly MyAgent[];
  conv: Pick<ConversationsApi, 'items' | 'selected' | 'records' | 'connecting' | 'row' | 'rowInputs' | 'hasComputer' | 'hover' | 'forget' | 'newAgent'>;
  live: Pick<CoordRouterApi, 'openRoom' | 'roomLive' | 'agentUnread'>;
  roomList: Pick<RoomListApi, 'rooms' | 'error' | 'includeArchived' | 'setIncludeArchived'>;
  /** The rooms wiring: the open room's view (null while none is open), the phone's list, new rooms and drops. */
  rooms: Pick<RoomsRoot, 'roomView' | 'phoneRooms' | 'openNewRoom' | 'dropOnTarget'>;
  needs: Pick<NeedsYouApi, 'visible' | 'loaded' | 'decide'>;
  lookup: NowRailProps['lookup'];
  nowAgents: readonly NowAgent[];
  unread: Readonly<Record<string, number>>;
  roomUnread: Readonly<Record<string, number>>;
}
