#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Base/Thread.hpp"

namespace Ovl::Scenes
{
	class Node;
	class Scene;

	/**
	 * @brief Records, on every logic cycle of a range, the world frame and the motion of a few root-level nodes of a
	 * scene, so that two runs of one scenario compare cycle by cycle, and writes the recording as one JSON document.
	 * @note The console drives it from the main thread (start, stop, status, write); the logics thread samples it once
	 * per cycle after the collision pass. Every operation takes the recorder's mutex; sample() tests the armed flag
	 * first, without it. A failed write keeps the recording, Complete, so that it can be written again.
	 */
	class PhysicsRecorder final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;

			enum class State : uint8_t
			{
				Idle = 0,
				Waiting = 1,
				Recording = 2,
				Complete = 3
			};

			/** @brief The state of one node at one cycle; every field but sceneCycle and nodeIndex is zero when not found. */
			struct Sample
			{
				uint64_t sceneCycle{0};
				Vector3 worldPosition{};
				Vector3 worldUpward{};
				Vector3 worldBackward{};
				Vector3 linearVelocity{};
				Vector3 angularVelocity{};
				uint32_t nodeIndex{0};
				/** @brief The movable trait's grounded source: 1 ground, 2 boundary, 3 entity, anything else none. */
				uint8_t groundedSource{0};
				bool found{false};
				bool simulationPaused{false};
				bool grounded{false};
			};

			static constexpr size_t MaxNodeNames{64};
			static constexpr uint64_t MaxCycleCount{36000};
			/** @brief The numbered names tried after the plain one when choosing a file name. */
			static constexpr uint32_t MaxFileNameNumber{999};

			PhysicsRecorder () noexcept = default;

			PhysicsRecorder (const PhysicsRecorder & copy) = delete;
			PhysicsRecorder (PhysicsRecorder && other) = delete;
			PhysicsRecorder & operator= (const PhysicsRecorder & copy) = delete;
			PhysicsRecorder & operator= (PhysicsRecorder && other) = delete;

			~PhysicsRecorder () = default;

			/** @brief "Ground" for 1, "Boundary" for 2, "Entity" for 3, "None" for any other grounded source. */
			[[nodiscard]]
			static const char * groundedSourceName (uint8_t source) noexcept;

			/** @brief "Idle", "Waiting", "Recording" or "Complete"; any other value is "Idle". */
			[[nodiscard]]
			static const char * stateName (State state) noexcept;

			/**
			 * @brief Arms a recording of the named root-level nodes for cycleCount cycles from firstCycle, replacing any
			 * recording, a complete unsaved one included. Any thread.
			 * @return bool False, with the error text and nothing changed, for no name or more than 64, a cycle count
			 * outside 1 to 36000, or an empty name; likewise when the room for every sample of the recording (reserved
			 * here, so that sampling never allocates) cannot be had.
			 */
			bool start (std::vector< std::string > nodeNames, uint64_t firstCycle, uint64_t cycleCount, std::string & error) noexcept;

			/** @brief Ends a waiting or running recording: Complete when a cycle was recorded, Idle otherwise. Any thread. */
			void stop () noexcept;

			/**
			 * @brief Records one cycle of the scene (its completed-cycle count) when armed: resolves the names among the
			 * root's children at the first cycle, one sample per name, Complete at the cycle count. Logics thread, after
			 * the collision pass.
			 */
			void sample (const Scene & scene) noexcept;

			/** @brief The one-line status JSON: "state", "firstCycle", "cycleCount", "recordedCycles", "nodes". Any thread. */
			[[nodiscard]]
			std::string status () const noexcept;

			/**
			 * @brief Writes a complete recording to a file, beside it first and then renamed over it (missing directories
			 * are created), and only then releases the samples and returns to Idle. Any thread.
			 * @return bool False with "Nothing to write: the recorder is …" (nothing changed) when not Complete or empty,
			 * or with "Unable to write '…'." when the file cannot be written: the recording then stays Complete.
			 */
			bool write (const std::filesystem::path & path, std::string & error) noexcept;

			/**
			 * @brief Writes a complete recording under the first free "physics-recording-" name of a second in a directory
			 * (created when missing): the whole file is written beside, then given a name that nothing holds (an entry
			 * that appears meanwhile is never replaced: the next name is tried), and only then are the samples released.
			 * Any thread.
			 * @return std::optional< std::filesystem::path > The file written; none with the error: "Nothing to write: the
			 * recorder is …" (nothing changed), "Unable to write '…'." or, past the 999 numbered names, "Every physics
			 * recording name of the second … is taken in '…'.": the recording then stays Complete.
			 */
			[[nodiscard]]
			std::optional< std::filesystem::path > writeToFreeName (const std::filesystem::path & directory, int64_t unixSeconds, std::string & error) noexcept;

			[[nodiscard]]
			State state () const noexcept;

			/* What the console's recording commands build on. */

			/**
			 * @brief The names of a comma-separated list: each piece trimmed of blanks, the empty ones dropped, order and
			 * duplicates kept.
			 */
			[[nodiscard]]
			static std::vector< std::string > parseNodeNames (std::string_view nodeNames);

			/**
			 * @brief The file a recording saved at a Unix time (seconds) goes to in a directory: "physics-recording-"
			 * + seconds + ".json", or with "-1" to "-999" before ".json" when taken. A name whose status cannot be read
			 * counts as free.
			 * @return std::optional< std::filesystem::path > None when the plain name and the 999 numbered ones are taken.
			 */
			[[nodiscard]]
			static std::optional< std::filesystem::path > recordingFilePath (const std::filesystem::path & directory, int64_t unixSeconds) noexcept;

		private:

			/** @brief The recording file's content; under the mutex. */
			[[nodiscard]]
			std::string buildDocument () const;

			/** @brief The file content, or none with "Unable to write '" + path + "'." in error; under the mutex. */
			[[nodiscard]]
			std::optional< std::string > buildDocumentFor (const std::filesystem::path & path, std::string & error) const noexcept;

			/** @brief Drops the samples once written: the names and counts stay for the status; under the mutex. */
			void releaseWritten () noexcept;

			/** @brief The "Nothing to write" text; under the mutex. */
			[[nodiscard]]
			std::string nothingToWriteText () const;

			mutable Base::Mutex m_mutex;
			std::atomic_bool m_active{false};
			std::vector< std::string > m_nodeNames;
			std::vector< std::weak_ptr< Node > > m_nodes;
			std::vector< Sample > m_samples;
			uint64_t m_firstCycle{0};
			uint64_t m_cycleCount{0};
			uint64_t m_recordedCycles{0};
			State m_state{State::Idle};
	};
}
