/** The small window that follows an agent dragged out of the main window. */
export default function AgentGhost() {
  return (
    <div
      aria-label="Agent"
      className="flex h-screen w-screen items-center justify-center bg-transparent"
    >
      <div className="size-12 rounded-full bg-primary/80 shadow-lg ring-2 ring-background" />
    </div>
  );
}
