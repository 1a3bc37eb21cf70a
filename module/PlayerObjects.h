// The two forms in which the class object makes players. Each adds 1 to the server's lock count for
// as long as it lives.
//
// - CPlayerObject: a player of its own, with the player's plain count.
// - CPlayerAggregate: a player inside an outer object. Its inner IUnknown (the aggregate itself, which
//   only the outer object holds) keeps the count and answers IUnknown with itself; the player's three
//   interfaces hand QueryInterface, AddRef and Release to the outer object, so that the outer object
//   is the one identity the host sees.
#pragma once

#include "platform/win32.h"
#include "player/Player.h"

class CPlayerObject final : public CPlayer {
 public:
  CPlayerObject();
  ~CPlayerObject() override;
};

class CPlayerAggregate final : public IUnknown {
 public:
  explicit CPlayerAggregate(IUnknown* outer);
  ~CPlayerAggregate();
  CPlayerAggregate(const CPlayerAggregate&) = delete;
  CPlayerAggregate& operator=(const CPlayerAggregate&) = delete;

  // The inner IUnknown. Release at 0 destroys the aggregate with its player.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

 private:
  // The player as the outer object exposes it.
  class CContainedPlayer final : public CPlayer {
   public:
    explicit CContainedPlayer(IUnknown* outer) : outer_(outer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    IUnknown* outer_;  // not counted: the outer object holds the aggregate, not the other way round
  };

  ULONG refCount_ = 0;
  CContainedPlayer player_;
};
