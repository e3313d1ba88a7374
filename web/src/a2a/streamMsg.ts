// The typed messages of an agent turn, as the native side sends them in the
// `msg` member of the "a2a://stream" event. Member names, their order and
// their types are fixed by the native writer; a native test reads this file
// and checks every interface against recorded messages, so keep one member
// per line and name nested records by their interface.

/** A JSON value passed on as the agent sent it (object members sorted). */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface FileLink {
  name: string;
  uri: string;
  mime_type: string | null;
  ref_id?: string;
}

export interface RecallRef {
  episode_id: string;
  passage_id?: string;
  title: string;
  ts: number | null;
}

export interface DispositionInfo {
  client_msg_id: string | null;
  decision: string;
  reason: string | null;
  interrupted_task_id: string | null;
  resume_hint: string | null;
}

export interface ConsultInfo {
  kind: string;
  conversation_id: string | null;
  from_agent: string | null;
  to_agent: string | null;
  seq: number | null;
  text: string;
}

export interface AppCardInfo {
  slug: string;
  title: string;
  agent: string | null;
}

export interface PanelCardInfo {
  action: string;
  agent: string | null;
  window_id: number;
  window_title: string;
  slug: string;
  path: string;
  note: string;
}

export interface CapabilityHelpInfo {
  capability_id: string;
  agent: string | null;
  origin_context_id: string | null;
  origin_message_id: string | null;
}

export interface ModelActionInfo {
  proposal_id: string;
  agent: string | null;
}

export interface ChunkMsg {
  type: 'chunk';
  text: string;
}

export interface ReplaceTextMsg {
  type: 'replace_text';
  text: string;
}

export interface StatusMsg {
  type: 'status';
  text: string;
}

export interface VoiceMsg {
  type: 'voice';
  text: string;
}

export interface ProgressMsg {
  type: 'progress';
  info: JsonValue;
}

export interface TurnReceiptMsg {
  type: 'turn_receipt';
  info: JsonValue;
}

export interface ProviderErrorMsg {
  type: 'provider_error';
  info: JsonValue;
  text: string;
}

export interface FilesMsg {
  type: 'files';
  files: FileLink[];
}

export interface ErrorMsg {
  type: 'error';
  text: string;
}

export interface DispositionMsg {
  type: 'disposition';
  info: DispositionInfo;
}

export interface ConsultMsg {
  type: 'consult';
  info: ConsultInfo;
}

export interface RecallMsg {
  type: 'recall';
  refs: RecallRef[];
}

export interface AppCardMsg {
  type: 'app_card';
  card: AppCardInfo;
}

export interface PanelCardMsg {
  type: 'panel_card';
  card: PanelCardInfo;
}

export interface CapabilityHelpMsg {
  type: 'capability_help';
  card: CapabilityHelpInfo;
}

export interface ModelActionMsg {
  type: 'model_action';
  card: ModelActionInfo;
}

/** The engine texts are members of the message itself; the last three are sent only when not empty. */
export interface EngineMsg {
  type: 'engine';
  framework: string;
  model: string;
  provider: string;
  label: string;
  model_ref: string;
  runtime_role: string;
  placement_generation: string;
  software_revision: string;
  task: string;
  source: string;
  trust_class?: string;
  provider_label?: string;
  attribution?: string;
}

export type StreamMsg =
  | ChunkMsg
  | ReplaceTextMsg
  | StatusMsg
  | VoiceMsg
  | ProgressMsg
  | TurnReceiptMsg
  | ProviderErrorMsg
  | FilesMsg
  | ErrorMsg
  | DispositionMsg
  | ConsultMsg
  | RecallMsg
  | AppCardMsg
  | PanelCardMsg
  | CapabilityHelpMsg
  | ModelActionMsg
  | EngineMsg;

export type StreamMsgType = StreamMsg['type'];

/** The payload of the "a2a://stream" event. */
export interface StreamEvt {
  agentId: string;
  originMessageId: string | null;
  taskId?: string;
  msg: StreamMsg;
}
