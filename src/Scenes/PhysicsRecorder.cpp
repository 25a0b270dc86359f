/*
 * Samples named nodes of a scene once per logic cycle into one flat list and turns that list into
 * a JSON file. A recording goes from Idle to Waiting in start(), to Recording at the first sampled
 * cycle, to Complete at the cycle count or on stop(), and back to Idle once written. The mutex
 * guards everything but the atomic armed flag, which lets sample() leave at once when there is
 * nothing to record. Private helpers take no lock themselves and count on the public method that
 * calls them to hold it.
 */
#include "PhysicsRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <locale>
#include <sstream>
#include <system_error>
#include <utility>

#include <json/json.h>

#include "Base/IO.hpp"
#include "Base/String.hpp"
#include "Node.hpp"
#include "Physics/MovableTrait.hpp"
#include "Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto TracerTag{"PhysicsRecorder"};

		/** @brief The significant digits of the numbers of a recording's vectors. */
		constexpr int VectorDigits{9};

		/** @brief A vector as an array of three numbers; a component that is not finite is null. */
		void
		writeVector (std::ostream & out, const PhysicsRecorder::Vector3 & vector)
		{
			out << '[';

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				if ( axis > 0 )
				{
					out << ',';
				}

				// JSON has no form for NaN or infinity, and streaming one would make the whole
				// document unreadable. Writing null keeps the array at three entries.
				if ( std::isfinite(vector[axis]) )
				{
					out << vector[axis];
				}
				else
				{
					out << "null";
				}
			}

			out << ']';
		}

		[[nodiscard]]
		const char *
		boolean (bool value) noexcept
		{
			return value ? "true" : "false";
		}

		void
		writeSample (std::ostream & out, const PhysicsRecorder::Sample & sample)
		{
			out << R"({"sceneCycle":)" << sample.sceneCycle << R"(,"found":)" << boolean(sample.found);

			// A missing node is written as its cycle and flag alone, for example
			// {"sceneCycle":120,"found":false}, so its default zeros cannot be taken for a real
			// position.
			if ( sample.found )
			{
				out << R"(,"worldPosition":)";
				writeVector(out, sample.worldPosition);
				out << R"(,"worldUpward":)";
				writeVector(out, sample.worldUpward);
				out << R"(,"worldBackward":)";
				writeVector(out, sample.worldBackward);
				out << R"(,"linearVelocity":)";
				writeVector(out, sample.linearVelocity);
				out << R"(,"angularVelocity":)";
				writeVector(out, sample.angularVelocity);
				out << R"(,"simulationPaused":)" << boolean(sample.simulationPaused);
				out << R"(,"grounded":)" << boolean(sample.grounded);
				out << R"(,"groundedSource":")" << PhysicsRecorder::groundedSourceName(sample.groundedSource) << '"';
			}

			out << '}';
		}

		/** @brief The sample of a node that exists at a cycle. */
		[[nodiscard]]
		PhysicsRecorder::Sample
		sampleOf (const Node & node, uint64_t cycle, uint32_t nodeIndex) noexcept
		{
			// The frame is read once, so that the position and both axes of a sample come from the
			// same frame.
			const auto worldFrame = node.getWorldCoordinates();

			PhysicsRecorder::Sample sample;
			sample.sceneCycle = cycle;
			sample.nodeIndex = nodeIndex;
			sample.found = true;
			sample.worldPosition = worldFrame.position();
			sample.worldUpward = worldFrame.upwardVector();
			sample.worldBackward = worldFrame.backwardVector();
			sample.linearVelocity = node.linearVelocity();
			sample.angularVelocity = node.angularVelocity();
			sample.groundedSource = static_cast< uint8_t >(node.groundedSource());
			sample.simulationPaused = node.isFlagEnabled(AbstractEntity::SimulationPaused);
			sample.grounded = node.isGrounded();

			return sample;
		}
	}

	const char *
	PhysicsRecorder::groundedSourceName (uint8_t source) noexcept
	{
		// The byte may hold a value that matches no enumerator; the default case then answers
		// "None".
		switch ( static_cast< Physics::GroundedSource >(source) )
		{
			case Physics::GroundedSource::Ground :
				return "Ground";

			case Physics::GroundedSource::Boundary :
				return "Boundary";

			case Physics::GroundedSource::Entity :
				return "Entity";

			default :
				return "None";
		}
	}

	const char *
	PhysicsRecorder::stateName (State state) noexcept
	{
		switch ( state )
		{
			case State::Waiting :
				return "Waiting";

			case State::Recording :
				return "Recording";

			case State::Complete :
				return "Complete";

			default :
				return "Idle";
		}
	}

	bool
	PhysicsRecorder::start (std::vector< std::string > nodeNames, uint64_t firstCycle, uint64_t cycleCount, std::string & error) noexcept
	{
		// All the checks come before the lock and before any member is written, which is why a
		// refused call leaves the current recording as it was.
		if ( nodeNames.empty() || nodeNames.size() > MaxNodeNames )
		{
			error = "Give 1 to " + std::to_string(MaxNodeNames) + " node names (got " + std::to_string(nodeNames.size()) + ").";

			return false;
		}

		if ( cycleCount == 0 || cycleCount > MaxCycleCount )
		{
			error = "Give a cycle count from 1 to " + std::to_string(MaxCycleCount) + " (got " + std::to_string(cycleCount) + ").";

			return false;
		}

		if ( std::ranges::any_of(nodeNames, [] (const auto & name) { return name.empty(); }) )
		{
			error = "A node name is empty.";

			return false;
		}

		/* Room for the whole recording, so that the logics thread never allocates while it samples. */
		std::vector< Sample > samples;

		try
		{
			// The two limits checked above keep this product small: at most 36000 * 64 = 2304000
			// samples, far from overflowing.
			samples.reserve(cycleCount * nodeNames.size());
		}
		catch ( const std::exception & exception )
		{
			TraceError{TracerTag} << "Unable to reserve " << cycleCount * nodeNames.size() << " samples : " << exception.what();

			error = "Unable to reserve room for " + std::to_string(cycleCount * nodeNames.size()) + " samples.";

			return false;
		}

		// Taken only after the reservation, so a large allocation does not make the logics thread
		// wait in sample().
		const Base::MutexLock lock{m_mutex};

		m_nodeNames = std::move(nodeNames);
		m_nodes.clear();
		/* The previous recording's storage goes with it. */
		m_samples = std::move(samples);
		m_firstCycle = firstCycle;
		m_cycleCount = cycleCount;
		m_recordedCycles = 0;
		m_state = State::Waiting;
		// Raised last, under the lock: a sample() that sees it still waits for the mutex and then
		// finds the new recording fully set up.
		m_active.store(true);

		return true;
	}

	void
	PhysicsRecorder::stop () noexcept
	{
		const Base::MutexLock lock{m_mutex};

		// A recorder that is already Complete keeps its state, so stopping twice does not lose a
		// recording that waits to be saved.
		if ( m_state == State::Waiting || m_state == State::Recording )
		{
			// Stopping after 120 of 600 cycles gives Complete, and the 120 cycles can be written.
			m_state = m_recordedCycles > 0 ? State::Complete : State::Idle;
		}

		m_active.store(false);
	}

	void
	PhysicsRecorder::sample (const Scene & scene) noexcept
	{
		// Read without the mutex, so a cycle with nothing armed costs one atomic load.
		if ( !m_active.load() )
		{
			return;
		}

		const Base::MutexLock lock{m_mutex};

		// Tested again under the lock, because stop() may have run between the load above and the
		// lock.
		if ( m_state != State::Waiting && m_state != State::Recording )
		{
			return;
		}

		const auto cycle = scene.processedCycles();

		if ( m_state == State::Waiting )
		{
			if ( cycle < m_firstCycle )
			{
				return;
			}

			/* Each name is resolved once: a node made later under the same name is not the recorded one. */
			m_nodes.clear();
			m_nodes.reserve(m_nodeNames.size());

			for ( const auto & name : m_nodeNames )
			{
				// A name that is not found, or a scene without a root, still takes an entry, an
				// empty one. The index in m_nodes thus stays the index in m_nodeNames, which
				// buildDocument() relies on.
				m_nodes.emplace_back(scene.root() != nullptr ? scene.root()->findChild(name) : nullptr);
			}

			// The range starts at the cycle really seen: armed for cycle 100 when the scene is at
			// 250, the recording reports 250 as its first cycle and still runs for the full count.
			m_firstCycle = cycle;
			m_state = State::Recording;
		}

		for ( uint32_t nodeIndex = 0; nodeIndex < m_nodes.size(); ++nodeIndex )
		{
			// The recorder holds weak references and does not keep nodes alive. The locked pointer
			// keeps this one alive while it is read.
			if ( const auto node = m_nodes[nodeIndex].lock(); node != nullptr )
			{
				m_samples.push_back(sampleOf(*node, cycle, nodeIndex));
			}
			else
			{
				// A node that is gone still yields a sample, so each cycle adds exactly one sample
				// per name and the total stays within the reserved room.
				m_samples.push_back({.sceneCycle = cycle, .nodeIndex = nodeIndex});
			}
		}

		++m_recordedCycles;

		if ( m_recordedCycles >= m_cycleCount )
		{
			// The logics thread disarms the recorder itself, so the next cycle leaves at the first
			// test and the samples stay unchanged until they are written or replaced.
			m_state = State::Complete;
			m_active.store(false);
		}
	}

	std::string
	PhysicsRecorder::status () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		// Built under one lock, so the state and the counts belong to the same moment. State names
		// are plain words and need no JSON escaping.
		return std::string{R"({"state":")"} + stateName(m_state) + R"(","firstCycle":)" + std::to_string(m_firstCycle) + R"(,"cycleCount":)" + std::to_string(m_cycleCount) +
			R"(,"recordedCycles":)" + std::to_string(m_recordedCycles) + R"(,"nodes":)" + std::to_string(m_nodeNames.size()) + "}";
	}

	PhysicsRecorder::State
	PhysicsRecorder::state () const noexcept
	{
		const Base::MutexLock lock{m_mutex};

		return m_state;
	}

	std::string
	PhysicsRecorder::nothingToWriteText () const
	{
		// Reads the members directly, since write() and writeToFreeName() already hold the mutex
		// that state() and status() would take again.
		return std::string{"Nothing to write: the recorder is "} + stateName(m_state) + " with " + std::to_string(m_recordedCycles) + " recorded cycle(s).";
	}

	std::string
	PhysicsRecorder::buildDocument () const
	{
		std::ostringstream out;
		// The global locale could group digits or use a decimal comma, which would break the JSON
		// numbers.
		out.imbue(std::locale::classic());
		// Nine significant digits are enough to read back the exact same float, so two recordings
		// can be compared without rounding differences.
		out.precision(VectorDigits);

		// The count written is that of the cycles recorded, not the one asked for; they differ
		// after an early stop().
		out << R"({"firstCycle":)" << m_firstCycle << R"(,"cycleCount":)" << m_recordedCycles << R"(,"nodes":{)";

		for ( uint32_t nodeIndex = 0; nodeIndex < m_nodeNames.size(); ++nodeIndex )
		{
			if ( nodeIndex > 0 )
			{
				out << ',';
			}

			out << Json::valueToQuotedString(m_nodeNames[nodeIndex].c_str()) << ":[";

			bool first = true;

			// Samples are stored cycle by cycle (cycle 10 node 0, cycle 10 node 1, cycle 11 node
			// 0), while the document groups them by node. The full list is therefore read once per
			// name.
			for ( const auto & sample : m_samples )
			{
				if ( sample.nodeIndex != nodeIndex )
				{
					continue;
				}

				if ( !first )
				{
					out << ',';
				}

				first = false;

				writeSample(out, sample);
			}

			out << ']';
		}

		out << "}}\n";

		return out.str();
	}

	bool
	PhysicsRecorder::write (const std::filesystem::path & path, std::string & error) noexcept
	{
		/* The mutex is held through the write: a complete recorder is disarmed, so the logics thread never waits for
		 * it, and a recording started meanwhile cannot be the one released. */
		const Base::MutexLock lock{m_mutex};

		if ( m_state != State::Complete || m_samples.empty() )
		{
			error = this->nothingToWriteText();

			return false;
		}

		// The document is complete in memory before the file system is touched, so a failure here
		// leaves an existing file alone.
		const auto document = this->buildDocumentFor(path, error);

		if ( !document.has_value() )
		{
			return false;
		}

		const auto * bytes = reinterpret_cast< const std::byte * >(document->data());
		const std::vector< std::byte > content(bytes, bytes + document->size());

		if ( !Base::IO::filePutContentsAside(path, content, true) )
		{
			/* The recording stays complete: it can be written again elsewhere. */
			error = "Unable to write '" + path.string() + "'.";

			return false;
		}

		/* Written and renamed into place. */
		this->releaseWritten();

		return true;
	}

	std::optional< std::filesystem::path >
	PhysicsRecorder::writeToFreeName (const std::filesystem::path & directory, int64_t unixSeconds, std::string & error) noexcept
	{
		const Base::MutexLock lock{m_mutex};

		if ( m_state != State::Complete || m_samples.empty() )
		{
			error = this->nothingToWriteText();

			return std::nullopt;
		}

		const auto stem = "physics-recording-" + std::to_string(unixSeconds);
		// Number 0 gives the plain name: for second 1700000000,
		// "physics-recording-1700000000.json", then "physics-recording-1700000000-1.json".
		// recordingFilePath() builds the same names, so change both together.
		const auto nameOf = [&directory, &stem] (uint32_t number) {
			return directory / (number == 0 ? stem + ".json" : stem + "-" + std::to_string(number) + ".json");
		};
		const auto unableToWrite = [&error] (const std::filesystem::path & path) {
			error = "Unable to write '" + path.string() + "'.";

			return std::nullopt;
		};

		const auto document = this->buildDocumentFor(nameOf(0), error);

		if ( !document.has_value() )
		{
			return std::nullopt;
		}

		/* The whole file first, under a name no recording takes. */
		const auto temporary = Base::IO::temporarySiblingPath(nameOf(0));
		// Each failure path after this point calls it, so no temporary file is left beside the
		// recordings. The result of the erase is ignored, as the caller is told of the first
		// failure.
		const auto discardTemporary = [&temporary] () {
			if ( Base::IO::fileExists(temporary) )
			{
				static_cast< void >(Base::IO::eraseFile(temporary));
			}
		};

		if ( !Base::IO::createDirectory(directory) || !Base::IO::filePutContents(temporary, std::string_view{*document}) )
		{
			discardTemporary();

			return unableToWrite(nameOf(0));
		}

		for ( uint32_t number = 0; number <= MaxFileNameNumber; ++number )
		{
			const auto candidate = nameOf(number);
			std::error_code errorCode;

			// The rename itself finds out whether the name is free. Testing first and renaming
			// after would leave a moment in which another file could take the name and be
			// overwritten.
			if ( Base::IO::renameWithoutReplacing(temporary, candidate, errorCode) )
			{
				this->releaseWritten();

				return candidate;
			}

			// Only a taken name is worth another number; a different error ends the search and is
			// reported.
			if ( errorCode != std::errc::file_exists )
			{
				TraceError{TracerTag} << "Unable to name the physics recording '" << candidate.string() << "' : " << errorCode.message();

				discardTemporary();

				return unableToWrite(candidate);
			}
		}

		discardTemporary();

		error = "Every physics recording name of the second " + std::to_string(unixSeconds) + " is taken in '" + directory.string() + "'.";

		return std::nullopt;
	}

	std::optional< std::string >
	PhysicsRecorder::buildDocumentFor (const std::filesystem::path & path, std::string & error) const noexcept
	{
		// Building the text can throw, for instance when memory runs out. The callers are
		// noexcept, so an exception that got past here would end the program.
		try
		{
			return this->buildDocument();
		}
		catch ( const std::exception & exception )
		{
			TraceError{TracerTag} << "Unable to build the physics recording : " << exception.what();

			error = "Unable to write '" + path.string() + "'.";

			return std::nullopt;
		}
	}

	void
	PhysicsRecorder::releaseWritten () noexcept
	{
		// Swapping with an empty vector gives the memory back, whereas clear() would keep the
		// capacity of a recording that may hold millions of samples.
		std::vector< Sample >{}.swap(m_samples);
		m_nodes.clear();
		m_state = State::Idle;
	}

	std::vector< std::string >
	PhysicsRecorder::parseNodeNames (std::string_view nodeNames)
	{
		std::vector< std::string > names;

		for ( const auto & piece : Base::String::explode(std::string{nodeNames}, ',', true) )
		{
			// "A, B,,C" gives A, B and C. A list of blanks and commas gives no name at all, which
			// start() then refuses.
			if ( auto name = Base::String::trim(piece); !name.empty() )
			{
				names.push_back(std::move(name));
			}
		}

		return names;
	}

	std::optional< std::filesystem::path >
	PhysicsRecorder::recordingFilePath (const std::filesystem::path & directory, int64_t unixSeconds) noexcept
	{
		const auto stem = "physics-recording-" + std::to_string(unixSeconds);

		for ( uint32_t number = 0; number <= MaxFileNameNumber; ++number )
		{
			auto candidate = directory / (number == 0 ? stem + ".json" : stem + "-" + std::to_string(number) + ".json");

			std::error_code errorCode;
			// The link itself is examined, not its target, so a symbolic link that points nowhere
			// still counts as a taken name.
			const auto status = std::filesystem::symlink_status(candidate, errorCode);

			/* A name whose status cannot be read is taken as free: its write then tells. */
			if ( errorCode || !std::filesystem::exists(status) )
			{
				return candidate;
			}
		}

		return std::nullopt;
	}
}
