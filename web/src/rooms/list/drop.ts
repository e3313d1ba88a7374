// Dropping a roster agent on the new-room box or on a room row: starts a
// room with it, or adds it to that room with an Undo, refusing rooms that
// cannot take it. Every outcome is told in one of the page's notices.
import type { MyAgent } from '../../model/account';
import { errorText, type Invoke } from '../../bridge';
import { isAgentWithoutComputer } from '../../roster/merge';
import type { Json } from '../roomLive';
import { agentMembers, hostOrg, isArchived, isClosed, isExternal } from './rooms';

export interface DropNoticeAction {
  label: string;
  run(): void;
}

export interface DropHost {
  invoke: Invoke;
  roster: readonly MyAgent[];
  loadRooms(): void;
  openRoom(roomId: string): void;
  notice(text: string, action?: DropNoticeAction): void;
}

export interface DroppedAgent {
  /** The agent's coordinator name. */
  name: string;
  /** The name shown for it. */
  display: string;
}

const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);

export function noComputerText(display: string): string {
  return `${display} doesn’t have a computer yet. Choose one before adding them to a Room.`;
}

/** Why a room cannot take the agent, or null when it can. */
export function refusal(room: Json, agent: DroppedAgent, roomName: string): string | null {
  if (isExternal(room)) return `${roomName} is hosted by ${hostOrg(room)}; its host adds Agents.`;
  if (isArchived(room) || isClosed(room)) return `${roomName} is ${isArchived(room) ? 'archived' : 'closed'}. Reopen it to add Agents.`;
  if (agentMembers(room).some((m) => m.id === agent.name)) return `${agent.display} is already in ${roomName}.`;
  return null;
}

function newRoomId(answer: unknown): string | null {
  const room = isObj(answer) ? answer.room : undefined;
  return isObj(room) && typeof room.id === 'string' && room.id !== '' ? room.id : null;
}

/** The room a drop starts: `create_room` with no title and the one agent. */
export async function startRoomWith(host: DropHost, agent: DroppedAgent): Promise<void> {
  let answer: unknown;
  try {
    answer = await host.invoke('create_room', { title: '', agents: [agent.name] });
  } catch (failure) {
    host.notice(`Couldn’t start a Room with ${agent.display}: ${errorText(failure, { record: 'detail' })}`);
    return;
  }
  host.loadRooms();
  const id = newRoomId(answer);
  if (id) host.openRoom(id);
}

async function addTo(host: DropHost, agent: DroppedAgent, roomId: string): Promise<void> {
  let answer: unknown;
  try {
    answer = await host.invoke('get_room', { roomId });
  } catch (failure) {
    host.notice(`Couldn’t add ${agent.display}: ${errorText(failure, { record: 'detail' })}`);
    return;
  }
  const room = isObj(answer) && isObj(answer.room) ? answer.room : {};
  const name = typeof room.title === 'string' && room.title.trim() !== '' ? room.title.trim() : 'this Room';
  const refused = refusal(room, agent, name);
  if (refused) {
    host.notice(refused);
    return;
  }
  try {
    await host.invoke('edit_room_members', { roomId, add: [agent.name], remove: [] });
  } catch (failure) {
    host.notice(`Couldn’t add ${agent.display} to ${name}: ${errorText(failure, { record: 'detail' })}`);
    return;
  }
  host.loadRooms();
  host.notice(`Added ${agent.display} to ${name}.`, {
    label: 'Undo',
    run: () => void undoAdd(host, agent, roomId, name),
  });
}

/** Takes the agent out again, whatever changed in the room since. */
export async function undoAdd(host: DropHost, agent: DroppedAgent, roomId: string, roomName: string): Promise<void> {
  try {
    await host.invoke('edit_room_members', { roomId, add: [], remove: [agent.name] });
  } catch (failure) {
    host.notice(`Couldn’t take ${agent.display} out of ${roomName}: ${errorText(failure, { record: 'detail' })}`);
  } finally {
    host.loadRooms();
  }
}

/** A drop on a target: "new-room", or "room:" and a room id; any other value does nothing. */
export async function dropAgent(host: DropHost, agent: DroppedAgent, target: string): Promise<void> {
  const wanted = agent.name.toLowerCase();
  const row = host.roster.find((a) => a.name.toLowerCase() === wanted);
  if (row && isAgentWithoutComputer(row)) {
    host.notice(noComputerText(agent.display));
    return;
  }
  if (target === 'new-room') return startRoomWith(host, agent);
  if (target.startsWith('room:') && target.length > 'room:'.length) return addTo(host, agent, target.slice('room:'.length));
}
