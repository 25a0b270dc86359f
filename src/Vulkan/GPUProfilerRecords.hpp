#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Ovl::Vulkan::GPUProfiling
{
	/** @brief Timestamp queries of one frame slot. */
	static constexpr uint32_t QueriesPerSlot{128};

	/** @brief Scopes one frame slot records; each takes two queries. */
	static constexpr uint32_t MaxScopesPerFrame{QueriesPerSlot / 2};

	/** @brief The longest scope name kept, in characters. */
	static constexpr size_t MaxNameLength{47};

	/** @brief One recorded scope of a frame. */
	struct ScopeRecord
	{
		/** @brief "name" or "name/detail", cut to 47 characters, zero-terminated. */
		std::array< char, MaxNameLength + 1 > name{};
		uint32_t beginQuery{0};
		uint32_t endQuery{0};
		/** @brief The number of scopes open when it began. */
		uint32_t depth{0};
	};

	/** @brief The running statistics of one scope name, in milliseconds. */
	struct Accumulated
	{
		float last{0.0F};
		float average{0.0F};
		float maximum{0.0F};
		uint64_t count{0};
		/** @brief The depth of the latest sample. */
		uint32_t depth{0};
	};

	/** @brief One entry of a snapshot. */
	struct Timing
	{
		std::string name;
		float lastMilliseconds{0.0F};
		float averageMilliseconds{0.0F};
		float maximumMilliseconds{0.0F};
		uint64_t count{0};
		uint32_t depth{0};
	};

	/** @brief The scopes recorded into one frame slot. Rendering thread only. */
	struct FrameScopes
	{
		FrameScopes () { records.reserve(MaxScopesPerFrame); }

		std::vector< ScopeRecord > records;
		/** @brief Queries written this frame (two per record). */
		uint32_t queryCount{0};
		/** @brief Set by the frame's end when queries were written; cleared when read back. */
		bool resultsPending{false};

		/** @brief Forgets the frame's scopes. */
		void clear () noexcept
		{
			records.clear();
			queryCount = 0;
			resultsPending = false;
		}
	};

	/**
	 * @brief The nesting of open scopes across one frame: gives each scope its queries and depth, drops scopes past the
	 * slot's room (their ends are absorbed by markers, so the nesting stays balanced).
	 * @note Rendering thread only.
	 */
	class ScopeStack final
	{
		public:

			/** @brief The trace tag of the overflow warning. */
			static constexpr auto TracerTag{"VulkanGPUProfiler"};

			ScopeStack () { m_openScopes.reserve(16); }

			/** @brief Starts a frame in that slot: its scopes are forgotten and no scope is open. */
			void open (FrameScopes & frame) noexcept;

			/**
			 * @brief Opens a scope in the current frame.
			 * @return The begin query to write, or nothing when the scope is dropped (the frame is full; warned once in
			 * the stack's life) or no frame is open.
			 */
			std::optional< uint32_t > begin (const char * name, const char * detail);

			/** @brief Closes the innermost scope. @return Its end query, or nothing for a dropped scope or an empty stack. */
			std::optional< uint32_t > end () noexcept;

			/** @brief The scopes still open (dropped ones included). */
			[[nodiscard]]
			size_t openScopes () const noexcept { return m_openScopes.size(); }

			/** @brief Closes the frame: marks it pending when queries were written. Open scopes must be ended first. */
			void close () noexcept;

		private:

			FrameScopes * m_frame{nullptr};
			std::vector< int32_t > m_openScopes;
			bool m_overflowReported{false};
	};

	/**
	 * @brief Per-name running statistics, kept in the order in which scopes first appeared within a frame (parents
	 * before their children).
	 * @note Any thread: one mutex guards the entries.
	 */
	class Statistics final
	{
		public:

			/** @brief The weight of a new sample in the exponential average. */
			static constexpr float AverageWeight{0.05F};

			Statistics () { m_entries.reserve(64); }

			/**
			 * @brief Adds one sample. A new name is inserted at position (at the end when past it); an existing one gets
			 * the sample as last, moves its average 5 % towards it and keeps the larger maximum.
			 * @return The entry's index.
			 */
			uint64_t accumulate (const std::string & name, uint32_t depth, float milliseconds, uint64_t position);

			/**
			 * @brief Folds one frame's read-back timestamps in, one sample per record: ((end − begin) AND validBitsMask) ×
			 * period × 10^-6 ms. Records whose queries lie past the values are skipped.
			 */
			void fold (std::span< const ScopeRecord > records, std::span< const uint64_t > timestamps, uint64_t validBitsMask, float periodNanoseconds);

			/** @brief A copy of the statistics in their order. */
			[[nodiscard]]
			std::vector< Timing > snapshot () const;

			/** @brief Forgets every entry. */
			void reset ();

		private:

			uint64_t accumulateLocked (const std::string & name, uint32_t depth, float milliseconds, uint64_t position);

			mutable std::mutex m_access;
			std::vector< std::pair< std::string, Accumulated > > m_entries;
	};
}
