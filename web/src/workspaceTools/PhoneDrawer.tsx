// The frame on a phone: a bottom drawer over the chat that moves only by its
// grab handle, so dragging inside a tool (a terminal, a list) never closes it.
import { Drawer as DrawerPrimitive } from 'vaul';

import { Drawer, DrawerOverlay, DrawerPortal } from '../components/ui/drawer';

export function PhoneDrawer({ label, mode, onClose, children }: { label: string; mode: string; onClose(): void; children: React.ReactNode }) {
  return (
    <Drawer open handleOnly onOpenChange={(open) => !open && onClose()}>
      <DrawerPortal>
        <DrawerOverlay />
        <DrawerPrimitive.Content
          aria-label={label}
          aria-describedby={undefined}
          data-testid="workspace-tools"
          data-mode={mode}
          className="fixed inset-x-0 bottom-0 z-50 flex h-[85dvh] flex-col rounded-t-2xl border border-border bg-card pb-[env(safe-area-inset-bottom)] focus:outline-none"
        >
          <DrawerPrimitive.Handle className="mx-auto mt-3 mb-1 h-1.5 w-12 shrink-0 rounded-full bg-muted" />
          <DrawerPrimitive.Title className="sr-only">{label}</DrawerPrimitive.Title>
          {children}
        </DrawerPrimitive.Content>
      </DrawerPortal>
    </Drawer>
  );
}
