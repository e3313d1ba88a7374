// The page's half of its contract with native code: every command the page
// calls, the arguments it sends and the answer it reads. `invoke` and
// `invokeRaw` take only these names with these arguments and answer with
// these results, so a call site asserts nothing. Native code declares the
// keys each command reads beside the command itself; a source check compares
// the two halves key by key (`tests/source/commands.test.mjs`), so a key
// renamed on one side, or a command the program lacks, fails there by name.
//
// Keys follow native code's reading: an optional key may be left out or sent
// as null; a required one must be sent. `unknown` is a JSON value native code
// passes on without reading it, or an answer the page reads with its own
// checks.
import type {
  AgentCard,
  ConsoleInfo,
  CoordinatorStatus,
  DeviceCapabilities,
  DropManifest,
  LiveTurns,
  LocalDesktopRoute,
  MidTaskOutcome,
  MonitorAnswer,
  MyAgent,
  PackageSource,
  PlatformCapabilities,
  Point,
  PushTokenRecord,
  RosterSnapshot,
  SavedAgent,
  ScheduledTask,
  SendResult,
  SettingsAnswer,
  StoredCreds,
  UpdateCheck,
  PopupMenuItem,
} from './answers';
import type { Channel } from './channel';

/** A command that takes no arguments. */
export type NoArgs = Record<string, never>;

/** An optional key: left out, or null, means absent. */
type Maybe<T> = T | null;

/** What the user's turn sends, to `send_message_stream` and `send_message` alike. */
export interface SendArgs {
  agentId: string;
  text: string;
  attachments?: Maybe<string[]>;
  contextId?: Maybe<string>;
  deviceId?: Maybe<string>;
  locale?: Maybe<string>;
  originMessageId?: Maybe<string>;
  voiceContext?: unknown;
  /** The task this message answers. */
  taskId?: Maybe<string>;
}

/** The agent the ghost window shows while it is dragged out of the window. */
export interface GhostAgent {
  castId: string;
  name: string;
  mood: string | null;
  fleetName: string | null;
}

/** A window command's target: another window by label, else the calling one. */
interface OnWindow {
  label?: Maybe<string>;
}

export interface Commands {
  // ---- the program: platform, account, update, signals ----
  platform_capabilities: { args: NoArgs; result: PlatformCapabilities };
  console_base_url: { args: NoArgs; result: string };
  report_ui_signal: { args: { code: string; severity: string; errorClass?: Maybe<string>; frames?: unknown; attrs?: unknown }; result: unknown };
  mobile_login_url: { args: { provider: string }; result: string };
  cached_my_agents: { args: NoArgs; result: RosterSnapshot | null };
  coordinator_sign_in: { args: { provider: string; baseUrl?: Maybe<string> }; result: CoordinatorStatus };
  coordinator_complete_sign_in: { args: { code?: Maybe<string> }; result: CoordinatorStatus };
  coordinator_sign_out: { args: NoArgs; result: unknown };
  coordinator_status: { args: NoArgs; result: CoordinatorStatus };
  remember_window_background: { args: { colour?: Maybe<string> }; result: unknown };
  check_for_update: { args: NoArgs; result: UpdateCheck };
  install_update: { args: NoArgs; result: unknown };
  recording_download: { args: { sessionId: string; kind: string }; result: unknown };

  // ---- conversations ----
  ping_agent: { args: { agentId: string }; result: unknown };
  disconnect: { args: { agentId: string }; result: unknown };
  connect: { args: { url: string; creds: StoredCreds; remember: boolean }; result: { card: AgentCard } };
  list_saved_agents: { args: NoArgs; result: SavedAgent[] };
  load_saved_credentials: { args: { url: string }; result: StoredCreds | null };
  /** Answers the saved agents that are left. */
  forget_agent: { args: { url: string }; result: SavedAgent[] };
  connect_my_agent: { args: { url: string; agentName: string }; result: { card: AgentCard } };
  /** Answers the context the conversation continues in. */
  set_context: { args: { agentId: string; contextId?: Maybe<string>; reason?: Maybe<string> }; result: string | null };
  /** Answers the chosen files, none when the picker was cancelled. */
  pick_attachments: { args: NoArgs; result: string[] | null };

  // ---- the fleet: apps, secrets, threads, files, the console ----
  /** JSON text. */
  list_apps: { args: { agentId: string }; result: string };
  app_token: { args: { agentId: string; slug: string }; result: { url: string; expires_at?: unknown } };
  delete_app: { args: { agentId: string; slug: string }; result: unknown };
  vault_store_secret: { args: { agentId: string; label: string; value: string }; result: string };
  agent_threads: { args: { agentId: string }; result: unknown };
  agent_timeline: {
    args: { agentId: string; before?: Maybe<number>; limit?: Maybe<number>; version?: Maybe<number>; cursor?: Maybe<string>; anchorId?: Maybe<string>; direction?: Maybe<string> };
    result: unknown;
  };
  agent_files: { args: { agentId: string; sessionId?: Maybe<string> }; result: unknown };
  agent_episode: { args: { agentId: string; episodeId: string; passageId?: Maybe<string> }; result: unknown };
  console_info: { args: { agentId: string }; result: ConsoleInfo };

  // ---- an agent's settings ----
  agent_settings_read: { args: { agentName: string }; result: SettingsAnswer };
  agent_rename: { args: { agent: string; displayName: string }; result: unknown };
  agent_set_working_hours: { args: { agent: string; temporalProfile: unknown }; result: unknown };
  agent_rest: { args: { agent: string }; result: unknown };
  agent_wake: { args: { agent: string }; result: unknown };
  agent_inference_budget: { args: { agentName: string }; result: unknown };
  reset_agent_inference_budget: { args: { agentName: string }; result: unknown };
  agent_ai_connection: { args: { agentName: string }; result: unknown };
  /** JSON text, or null. */
  agent_capabilities: { args: { agentName: string }; result: string | null };
  model_proposal: { args: { proposalId: string; surface: string }; result: unknown };
  decide_model_proposal: { args: { proposalId: string; decision: string; surface: string }; result: unknown };
  list_agent_app_packages: { args: NoArgs; result: unknown };
  get_agent_app_package: { args: { packageId: string }; result: PackageSource };
  review_agent_app_package: { args: { packageId: string; status: string; expectedContentHash: string; note: string; checklist: unknown }; result: unknown };

  // ---- connection setup and scheduled tasks ----
  connection_request: { args: { path: string; method: string; body?: unknown }; result: unknown };
  cancel_connection_task: { args: { agentName: string; taskId: string }; result: unknown };
  scheduled_tasks: { args: { agentName: string }; result: { tasks?: ScheduledTask[] } };
  create_scheduled_task: { args: { agentName: string; body: unknown }; result: unknown };
  update_scheduled_task: { args: { agentName: string; taskId: number; body: unknown }; result: unknown };
  cancel_scheduled_task: { args: { agentName: string; taskId: number }; result: unknown };

  // ---- the roster ----
  list_my_agents: { args: NoArgs; result: MyAgent[] };
  warm_agents: { args: { agents: string[]; reason: string }; result: unknown };

  // ---- the user's turn ----
  send_message_stream: { args: SendArgs; result: SendResult };
  send_message: { args: SendArgs; result: SendResult };
  send_message_during_task: {
    args: {
      agentId: string;
      text: string;
      activeTaskId: string;
      clientMsgId: string;
      voiceContext?: unknown;
      contextId?: Maybe<string>;
      deviceId?: Maybe<string>;
      locale?: Maybe<string>;
    };
    result: MidTaskOutcome;
  };
  cancel_task: { args: { agentId: string }; result: unknown };
  cancel_remote_task: { args: { agentId: string; taskId: string }; result: unknown };
  /** Answers the bytes written, none when the save dialog was cancelled. */
  download_file: { args: { agentId: string; uri: string; name: string }; result: number | null };
  read_file_b64: { args: { agentId: string; uri: string }; result: { mime?: string | null; b64?: string } };

  // ---- needs-you, the inbox, Missions, jobs and reports ----
  needs_you_list: { args: NoArgs; result: unknown };
  needs_you_decide: { args: { itemId: string; decision: string; bindingDigest?: Maybe<string>; expectedVersion?: Maybe<number> }; result: unknown };
  fetch_inbox: { args: NoArgs; result: unknown };
  mark_inbox_read: { args: { agent?: Maybe<string>; roomId?: Maybe<string> }; result: unknown };
  decide_inbox_approval: { args: { runId: string; approvalId: string; decision: string; bindingDigest: string }; result: unknown };
  create_mission: { args: { spec: unknown }; result: unknown };
  set_mission_state: { args: { missionId: string; state: string; expectedVersion: number; conclusion?: Maybe<string> }; result: unknown };
  list_mission_goal_proposals: { args: NoArgs; result: unknown };
  decide_mission_goal_proposal: { args: { proposalId: string; decision: string; note: string }; result: unknown };
  get_agency_charter: { args: NoArgs; result: unknown };
  set_agency_charter: { args: { charter: unknown; expectedVersion: number }; result: unknown };
  list_jobs: { args: NoArgs; result: unknown };
  pause_job: { args: { jobId: string; paused: boolean }; result: unknown };
  stop_job: { args: { jobId: string; reason: string }; result: unknown };
  submit_report: { args: { payload: unknown }; result: unknown };

  // ---- rooms ----
  start_coord_stream: { args: NoArgs; result: unknown };
  list_rooms: { args: { includeArchived?: Maybe<boolean> }; result: unknown };
  create_room: { args: { title: string; agents: string[] }; result: unknown };
  get_room: { args: { roomId: string }; result: unknown };
  rename_room: { args: { roomId: string; title: string }; result: unknown };
  close_room: { args: { roomId: string }; result: unknown };
  hard_delete_room: { args: { roomId: string }; result: unknown };
  archive_room: { args: { roomId: string }; result: unknown };
  unarchive_room: { args: { roomId: string }; result: unknown };
  pause_room: { args: { roomId: string }; result: unknown };
  unpause_room: { args: { roomId: string }; result: unknown };
  edit_room_members: { args: { roomId: string; add: string[]; remove: string[] }; result: unknown };
  post_room_message: { args: { roomId: string; text: string }; result: unknown };
  get_room_messages: { args: { roomId: string; before?: Maybe<number>; limit?: Maybe<number> }; result: unknown };
  cancel_room_turn: { args: { roomId: string; turnSeq: number; speakerId: string }; result: unknown };
  get_room_scene: { args: { roomId: string }; result: unknown };
  get_room_decisions: { args: { roomId: string; limit?: Maybe<number> }; result: unknown };
  update_room_obligation: {
    args: { roomId: string; obligationId: string; action: string; expectedVersion?: Maybe<number>; reason?: Maybe<string>; assigneeId?: Maybe<string> };
    result: unknown;
  };
  room_catchup: { args: { roomId: string; since: number }; result: unknown };
  list_room_sessions: { args: { roomId: string }; result: unknown };
  get_room_session_capabilities: { args: { roomId: string }; result: unknown };
  create_room_session: {
    args: { roomId: string; provider: string; mode: string; title: string; joinUri: string; dialInUri: string; designatedAgentId?: Maybe<string> };
    result: unknown;
  };
  approve_room_session_capture: { args: { roomId: string; sessionId: string; eventUid: string }; result: unknown };
  end_room_session: { args: { roomId: string; sessionId: string }; result: unknown };
  room_presence: { args: { roomId: string; focused: boolean; deviceId?: Maybe<string> }; result: unknown };
  room_typing: { args: { roomId: string; typing: boolean; deviceId?: Maybe<string> }; result: unknown };
  me_presence: {
    args: { deviceId: string; focused: boolean; agent?: Maybe<string>; contextId?: Maybe<string>; platform?: Maybe<string>; view?: Maybe<string>; setup?: unknown };
    result: unknown;
  };
  me_typing: { args: { deviceId: string; agent: string; typing: boolean; contextId?: Maybe<string> }; result: unknown };
  chat_live_turns: { args: { agent?: Maybe<string> }; result: LiveTurns };
  get_focus_scene: { args: { agent: string; contextId?: Maybe<string> }; result: unknown };

  // ---- the desktop's attention and the device layer ----
  desktop_set_badge: { args: { count: number }; result: unknown };
  desktop_app_focused: { args: NoArgs; result: boolean };
  desktop_authenticate: { args: { reason: string }; result: string };
  device_capabilities: { args: NoArgs; result: Partial<DeviceCapabilities> | null };
  device_posture: { args: NoArgs; result: { hinge?: unknown } | null };
  device_haptic: { args: { kind: string }; result: boolean | null };
  device_authenticate: { args: { reason: string }; result: boolean | null };
  device_set_badge: { args: { count: number }; result: boolean | null };
  device_take_open_link: { args: NoArgs; result: unknown };
  device_widget_snapshot: { args: { json?: Maybe<string> }; result: boolean | null };
  device_activity_start: { args: { agent: string; name: string; castSeed: string; title: string }; result: string | null };
  device_activity_update: { args: { id: string; phase: string; step?: Maybe<number>; steps?: Maybe<number> }; result: boolean | null };
  device_activity_end: { args: { id: string; phase?: Maybe<string> }; result: boolean | null };
  device_reset: { args: NoArgs; result: boolean | null };
  apns_device_token: { args: NoArgs; result: PushTokenRecord | null };
  take_cell_wake: { args: NoArgs; result: boolean };
  register_push_token: { args: { token: string; env: string; deviceId: string }; result: unknown };
  register_live_activity_token: { args: { token: string; agent: string }; result: unknown };
  unregister_live_activity_token: { args: { token: string }; result: unknown };

  // ---- voice and recordings ----
  voice_request: { args: { id: string; operation: string; payload: unknown; context?: unknown; onChunk: Channel<unknown> }; result: unknown };
  cancel_voice_request: { args: { id: string }; result: unknown };
  recording_request: { args: { operation: string; payload: unknown; context?: unknown }; result: unknown };
  transcript_request: { args: { roomId: string; path: string; body?: unknown }; result: unknown };
  recording_device: { args: { operation: string; payload: unknown }; result: unknown };

  // ---- dropped and received files, the ghost window, desktop windows ----
  file_drop_manifest: { args: NoArgs; result: DropManifest };
  file_drop_read: { args: { source: string; offset: number; len: number }; result: Uint8Array };
  remote_dir_create: { args: { id: string; path: string }; result: unknown };
  start_file_drag: { args: { id: string; names: string[] }; result: unknown };
  desktop_files_log: { args: { line: string }; result: unknown };
  agent_ghost_supported: { args: NoArgs; result: boolean };
  agent_ghost_agent: { args: NoArgs; result: unknown };
  agent_ghost_show: { args: { agent: GhostAgent }; result: unknown };
  agent_ghost_move: { args: { x: number; y: number }; result: unknown };
  agent_ghost_end: { args: { outcome?: Maybe<string> }; result: unknown };
  /** An aspect is width and height; none lets the window take any shape. */
  desktop_window_style: { args: { aspect?: Maybe<[number, number]> }; result: unknown };
  agent_connected: { args: { agentId: string }; result: boolean };
  local_host_agent: { args: NoArgs; result: string | null };

  // ---- the desktop viewer: room tokens, fallbacks, diagnostics, routes ----
  livekit_token: { args: { agentId: string; videoCodecs: string[] }; result: unknown };
  livekit_host_token: { args: { hostId: string; videoCodecs: string[] }; result: unknown };
  livekit_fallback: { args: { agentId: string }; result: unknown };
  livekit_host_fallback: { args: { hostId: string }; result: unknown };
  livekit_diagnostics: { args: { agentId: string; payload: unknown }; result: unknown };
  livekit_host_diagnostics: { args: { hostId: string; payload: unknown }; result: unknown };
  local_desktop_route: { args: { hostId?: Maybe<string>; agentName?: Maybe<string> }; result: LocalDesktopRoute };
  /** Without a body, a status check. */
  desktop_recovery: { args: { agentId: string; body?: unknown }; result: unknown };

  // ---- the native peer connections ----
  peer_open: { args: { config?: unknown; events: Channel<unknown> }; result: { id: number } };
  peer_create_offer: { args: { id: number }; result: RTCSessionDescriptionInit };
  peer_create_answer: { args: { id: number }; result: RTCSessionDescriptionInit };
  peer_set_description: { args: { id: number; local: boolean; type: string; sdp: string }; result: unknown };
  peer_add_candidate: { args: { id: number; mline: number; candidate: string }; result: unknown };
  peer_add_transceiver: { args: { id: number; kind: string; direction: string }; result: unknown };
  peer_create_channel: { args: { id: number; label: string; options?: unknown }; result: { channel: number } };
  peer_close_channel: { args: { id: number; channel: number }; result: unknown };
  peer_request_keyframe: { args: { id: number; mline: number }; result: unknown };
  peer_stats: { args: { id: number }; result: Record<string, Record<string, unknown>> };
  peer_close: { args: { id: number }; result: unknown };

  // ---- the shell's built-in commands ----
  'plugin:event|listen': { args: { event: string; handler: number }; result: number };
  'plugin:event|unlisten': { args: { event: string; handler: number }; result: unknown };
  'plugin:event|emit': { args: { event: string; payload?: unknown }; result: unknown };
  'plugin:event|emit_to': { args: { event: string; target: string; payload?: unknown }; result: unknown };
  'plugin:deep-link|get_current': { args: NoArgs; result: unknown };
  /** With buttons, whether the user chose the first. */
  'plugin:dialog|message': { args: { message: string; title?: Maybe<string>; kind?: Maybe<string>; buttons?: Maybe<{ ok: string; cancel: string }> }; result: boolean };
  /** Answers the id of the item chosen, none when the menu was dismissed. */
  'plugin:menu|popup': { args: { items: PopupMenuItem[]; x: number; y: number }; result: string | null };
  'plugin:notification|is_permission_granted': { args: NoArgs; result: boolean };
  'plugin:notification|request_permission': { args: NoArgs; result: string };
  'plugin:notification|notify': { args: { title: string; body?: Maybe<string>; id?: Maybe<number> }; result: unknown };
  'plugin:opener|open_url': { args: { url: string; with?: Maybe<string> }; result: unknown };
  'plugin:webview|create_webview_window': { args: { options: Record<string, unknown> }; result: unknown };
  'plugin:window|close': { args: OnWindow; result: unknown };
  'plugin:window|current_monitor': { args: OnWindow; result: MonitorAnswer | null };
  'plugin:window|get_all_windows': { args: NoArgs; result: string[] };
  'plugin:window|is_visible': { args: OnWindow; result: boolean };
  'plugin:window|outer_position': { args: OnWindow; result: Point };
  'plugin:window|scale_factor': { args: OnWindow; result: number };
  'plugin:window|set_focus': { args: OnWindow; result: unknown };
  'plugin:window|set_position': { args: OnWindow & { x: number; y: number }; result: unknown };
  'plugin:window|set_size': { args: OnWindow & { width: number; height: number }; result: unknown };
  'plugin:window|set_title': { args: OnWindow & { title: string }; result: unknown };
  'plugin:window|show': { args: OnWindow; result: unknown };
  'plugin:window|start_dragging': { args: OnWindow; result: unknown };
  'plugin:window|title': { args: OnWindow; result: string };
  'plugin:window|unminimize': { args: OnWindow; result: unknown };
}

/** The commands of the raw-body road: a byte body, their arguments in request headers. */
export interface RawCommands {
  peer_channel_send: { headers: { 'x-peer-id': string; 'x-peer-channel': string; 'x-peer-binary'?: string }; result: unknown };
  /** A slice of a file the far side sends; the first of a file creates it, the others append, the last gives it its name. */
  remote_file_write: { headers: { 'x-corvane-id'?: string; 'x-corvane-path'?: string; 'x-corvane-first'?: string; 'x-corvane-last'?: string }; result: unknown };
}

export type CommandName = keyof Commands;
export type RawCommandName = keyof RawCommands;

type ArgsTuples = {
  [K in CommandName]: Record<never, never> extends Commands[K]['args'] ? [args?: Commands[K]['args']] : [args: Commands[K]['args']];
};
/** The arguments after the name: none for a command whose keys are all optional. */
export type ArgsOf<K extends CommandName> = ArgsTuples[K];
/** The arguments object itself. */
export type ArgsObject<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
export type HeadersOf<K extends RawCommandName> = RawCommands[K]['headers'];
export type RawResultOf<K extends RawCommandName> = RawCommands[K]['result'];

/** The commands whose arguments include `Key`. */
export type CommandsTaking<Key extends string> = { [K in CommandName]: Key extends keyof ArgsObject<K> ? K : never }[CommandName];

/**
 * A command of those taking `Key`, with the rest of its arguments, for a
 * helper that adds `Key` itself: `withKey(call, key, value)` joins them.
 */
export type CallWithout<Key extends string, K extends CommandsTaking<Key> = CommandsTaking<Key>> = {
  [P in K]: { cmd: P; args: Omit<ArgsObject<P>, Key> };
}[K];

/** One command with its arguments, for code that picks the command at run time. */
export type CommandCall<K extends CommandName = CommandName> = { [P in K]: { cmd: P; args: ArgsObject<P> } }[K];

/**
 * The shape of `invoke`: what a module takes when a test or a caller hands it
 * its own road to native code. A command of the contract takes its arguments
 * and answers its result.
 */
export interface Invoke {
  <K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<ResultOf<K>>;
}

/** The shape of `invokeRaw`, for a module handed its own raw-body road. */
export type InvokeRaw = <K extends RawCommandName>(cmd: K, body: Uint8Array, headers: HeadersOf<K>) => Promise<RawResultOf<K>>;

/** The call with `key` added to its arguments, first. */
export function withKey<Key extends string, K extends CommandsTaking<Key>>(call: CallWithout<Key, K>, key: Key, value: ArgsObject<K>[Key & keyof ArgsObject<K>]): CommandCall<K> {
  return { cmd: call.cmd, args: { [key]: value, ...call.args } } as CommandCall<K>;
}

/** Sends a command picked at run time, with the arguments that go with it. */
export function invokeCall<K extends CommandName>(run: Invoke, call: CommandCall<K>): Promise<ResultOf<K>> {
  return run(call.cmd, ...([call.args] as ArgsOf<K>));
}
