// The command menu as the signed-in page offers it: the merged agent list,
// the rooms, the needs-you queue and the open conversation's computer.
import type { MyAgent } from '../model/account';
import type { ConversationMount } from '../chat/OpenConversation';
import type { ConversationsApi } from '../conversations/useConversations';
import { roomMenuEntries, type RoomEntry } from '../rooms/list/rooms';
import type { AgentItem } from '../roster/merge';
import { agentEntries } from './agentEntries';
import { CommandMenu } from './CommandMenu';

export interface WorkspaceCommandMenuProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  agents: readonly MyAgent[];
  conv: Pick<ConversationsApi, 'items' | 'selected' | 'records' | 'close'>;
  rooms: readonly RoomEntry[];
  /** The open conversation as the page mounts it. */
  mount: Pick<ConversationMount, 'record' | 'selectedItem' | 'onScreen' | 'title' | 'computer'>;
  phone: boolean;
  needsYouCount: number;
  onOpenAgent(agent: MyAgent): void;
  onOpenItem(item: AgentItem): void;
  onOpenRoom(roomId: string): void;
  onOpenNeedsYou(): void;
}

export function WorkspaceCommandMenu({
  open,
  onOpenChange,
  agents,
  conv,
  rooms,
  mount,
  phone,
  needsYouCount,
  onOpenAgent,
  onOpenItem,
  onOpenRoom,
  onOpenNeedsYou,
}: WorkspaceCommandMenuProps) {
  // Only a conversation the layout shows has a computer to open.
  const computer = mount.record && mount.selectedItem && (!phone || mount.onScreen) ? { name: mount.title, onOpenTool: mount.computer.open } : null;
  return (
    <CommandMenu
      open={open}
      onOpenChange={onOpenChange}
      agents={agents}
      onOpenAgent={onOpenAgent}
      // Built only while the menu is open: a closed menu costs a page of many rooms nothing.
      rooms={open ? roomMenuEntries(rooms) : []}
      onOpenRoom={onOpenRoom}
      agentEntries={open ? agentEntries(conv.items, conv.selected, conv.records, onOpenItem, conv.close) : []}
      computer={computer}
      needsYou={{ count: needsYouCount, onOpen: onOpenNeedsYou }}
    />
  );
}
