// A T601 port's queue-pair engine and its side of the wire (t601.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/counters.h"
#include "hwxsim/ports.h"
#include "hwxsim/t601.h"

namespace hwxsim {

class T601Model::Port final : public PortEndpoint {
 public:
  Port(T601Model& model, uint8_t number);

  // The CQP context's address was written (its low half last): the port
  // forgets every queue and takes the control queue pair it describes.
  void StartCqp(uint64_t context);
  // The CQP doorbell: the next count operation entries run.
  void RunCqp(uint32_t count);
  // The NIC queue pair's doorbell: count entries of its send or receive queue.
  void Transmit(uint32_t count);
  void PostReceives(uint32_t count);
  // The completion-queue doorbell: count entries handed back to the queue.
  void HandBack(uint32_t queue, uint32_t count);
  bool HasQueuePair(uint32_t id) const { return qp_ && qp_->id == id; }
  bool HasCompletionQueue(uint32_t id) const { return Queue(id) != nullptr; }

  LinkOffer Offer() const override;
  uint32_t LinkSpeed() const override;
  void Receive(const hwxsim::Frame& frame) override;
  void LinkChanged() override {}

 private:
  struct CompletionQueue {
    uint32_t id = 0;
    uint64_t context = 0;  // the completion context's address
    uint64_t base = 0;
    uint32_t size = 0;
    uint32_t entryBytes = 0;
    uint64_t value = 0;    // what event entries name it by
    uint32_t head = 0;     // the next entry the port writes
    uint32_t handed = 0;   // entries the host has handed to the port
  };
  struct EventQueue {
    uint64_t base = 0;
    uint32_t size = 0;
    uint32_t head = 0;
  };
  struct QueuePair {
    uint32_t id = 0;
    uint64_t sendBase = 0;
    uint64_t receiveBase = 0;
    uint64_t completions = 0;  // the completion context of its queue
    uint32_t sendHead = 0;
    uint32_t receiveHead = 0;
    uint32_t receivesPosted = 0;
  };
  // One operation entry as the CQP reads it.
  struct Operation {
    std::vector<uint8_t> bytes;
    uint32_t Dword(unsigned index) const;
    uint64_t Qword(unsigned byte) const;
  };
  using Handler = uint32_t (Port::*)(const Operation& operation);
  struct OperationRow {
    uint32_t opcode;
    Handler run;
    bool completes;  // writes a control completion
    bool tellsEvent;  // and an event entry for it
  };
  static const std::vector<OperationRow>& Operations();

  uint32_t CreateCompletionQueue(const Operation& operation);
  uint32_t DestroyCompletionQueue(const Operation& operation);
  uint32_t CreateEventQueue(const Operation& operation);
  uint32_t DestroyEventQueue(const Operation& operation);
  uint32_t CreateQueuePair(const Operation& operation);
  uint32_t DestroyQueuePair(const Operation& operation);

  CompletionQueue* Queue(uint32_t id);
  const CompletionQueue* Queue(uint32_t id) const;
  CompletionQueue* QueueAt(uint64_t context);
  // Writes an entry into the queue when the host has handed it one, and an
  // event entry naming the queue; false when the queue had no entry.
  bool Complete(CompletionQueue& queue, std::span<const uint8_t> entry);
  void TellEvent(const CompletionQueue& queue);
  void SetStatus(uint32_t bit, bool on);
  void Wire(const hwxsim::Frame& frame);
  void Count(size_t counter, const hwxsim::Frame& frame, size_t octets, size_t broadcast,
             size_t multicast);
  bool DmaRead(uint64_t address, std::span<uint8_t> data);
  bool DmaWrite(uint64_t address, std::span<const uint8_t> data);

  T601Model& model_;
  uint8_t number_;
  bool ready_ = false;
  uint64_t cqpQueue_ = 0;
  uint32_t cqpHead_ = 0;
  std::vector<CompletionQueue> queues_;
  std::optional<EventQueue> events_;
  std::optional<QueuePair> qp_;
  ClearOnReadCounters counters_;
};

}  // namespace hwxsim
