#include "Core.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "Audio/MusicResource.hpp"
#include "Audio/TrackMixer.hpp"
#include "Base/FastJSON.hpp"
#include "Base/FastJSONScan.hpp"
#include "Base/IO.hpp"
#include "Base/ScopedRegistration.hpp"
#include "FileSystem.hpp"
#include "PlatformSpecific/HeapMemory.hpp"
#include "Scenes/DefinitionResource.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/Viewers/ImageViewer.hpp"
#include "Scenes/Viewers/ModelViewer.hpp"
#include "Settings.hpp"
#include "TraceReasons.hpp"
#include "Tracer.hpp"

namespace Ovl
{
	namespace
	{
		/* A scene definition names nodes, static entities or a boundary; stores alone make a resource index. */
		bool
		isSceneDefinition (const Json::Value & root)
		{
			return root.isObject() && (root.isMember("Nodes") || root.isMember("StaticEntities") || root.isMember("Boundary"));
		}

		/** @brief The nesting limit of the JSON files the core opens: resource indexes or scene definitions, each read as a definition is. */
		constexpr int32_t JSONStackLimit{Scenes::DefinitionResource::StackLimit};

		/** @brief What reading one of them may cost, past which it is refused before it is parsed. */
		constexpr auto JSONReadLimits{Scenes::DefinitionResource::ReadLimits};

		static_assert(JSONReadLimits.maximumFileBytes == Core::JSONFileSizeLimit, "a definition the core opens is read within the core's own file limit");

		/** @brief From this size on, what a parsed JSON file held is handed back to the system once it is let go. */
		constexpr auto LargeJSONFileBytes{Scenes::DefinitionResource::LargeFileBytes};

		/**
		 * @brief The text of a JSON file the core opens, parsed within those limits (quietly, or its refusal traced), and
		 * let go at the end of the scope: the allocator would keep the many small blocks of a large document for the
		 * process's later use.
		 */
		class ParsedJSONFile final
		{
			public:

				ParsedJSONFile (const std::string & text, bool quiet)
					: m_root{Base::FastJSON::getRootFromString(text, JSONStackLimit, quiet, JSONReadLimits)},
					m_large{text.size() >= LargeJSONFileBytes}
				{
				}

				ParsedJSONFile (const ParsedJSONFile & copy) = delete;
				ParsedJSONFile (ParsedJSONFile && other) = delete;
				ParsedJSONFile & operator= (const ParsedJSONFile & copy) = delete;
				ParsedJSONFile & operator= (ParsedJSONFile && other) = delete;

				~ParsedJSONFile ()
				{
					m_root.reset();

					if ( m_large )
					{
						PlatformSpecific::giveBackFreedMemory();
					}
				}

				/** @brief The root; nothing when the file could not be read or parsed. */
				[[nodiscard]]
				const std::optional< Json::Value > &
				root () const noexcept
				{
					return m_root;
				}

			private:

				std::optional< Json::Value > m_root;
				bool m_large{false};
		};

		/** @brief What a JSON file given to open holds, told by the names of its root's members. */
		enum class JSONKind : uint8_t
		{
			SceneDefinition,
			ResourceIndex,
			Other
		};

		/**
		 * @brief The kind of a JSON text, from the names of its root's members read by a pass that builds nothing: a file
		 * refused beside a running scene is never parsed. A text that pass cannot tell (an escaped name, a text that breaks
		 * off, a root that is no object) is parsed quietly to tell it.
		 */
		JSONKind
		kindOf (const std::string & text)
		{
			if ( const auto names = Base::FastJSON::Scan::rootMemberNames(text); names.has_value() )
			{
				const auto holds = [&names] (std::string_view name) {
					return std::ranges::find(*names, name) != names->end();
				};

				if ( holds("Nodes") || holds("StaticEntities") || holds("Boundary") )
				{
					return JSONKind::SceneDefinition;
				}

				return holds("Stores") ? JSONKind::ResourceIndex : JSONKind::Other;
			}

			const ParsedJSONFile file{text, true};
			const auto & root = file.root();

			if ( !root.has_value() )
			{
				return JSONKind::Other;
			}

			if ( isSceneDefinition(*root) )
			{
				return JSONKind::SceneDefinition;
			}

			return root->isObject() && root->isMember("Stores") ? JSONKind::ResourceIndex : JSONKind::Other;
		}

		/** @brief Whether the extension (lower-cased, without its dot) is one of the table's. */
		template< size_t count >
		bool
		listed (const std::array< std::string_view, count > & table, const std::string & extension)
		{
			return std::ranges::find(table, extension) != table.end();
		}

		/** @brief The file name of a path, for the notices. */
		std::string
		nameOf (const std::filesystem::path & path)
		{
			return path.filename().string();
		}
	}

	void
	Core::notifyUser (const Base::BlobTrait & message, uint32_t milliseconds)
	{
		m_notifier.push(message.get(), milliseconds);
	}

	uint64_t
	Core::openFiles (const std::vector< std::filesystem::path > & paths)
	{
		if ( paths.empty() )
		{
			return 0;
		}

		const auto openingLock = this->lockOpening();

		return this->openFilesHoldingLock(paths);
	}

	void
	Core::openDroppedFiles ()
	{
		if ( m_droppedFiles.empty() )
		{
			return;
		}

		std::unique_lock< std::mutex > openingLock{m_openingMutex, std::try_to_lock};

		if ( !openingLock.owns_lock() )
		{
			return;
		}

		const auto paths = std::exchange(m_droppedFiles, {});

		static_cast< void >(this->openFilesHoldingLock(paths));
	}

	uint64_t
	Core::openFilesHoldingLock (const std::vector< std::filesystem::path > & paths)
	{
		uint64_t failures = 0;
		std::vector< std::filesystem::path > remaining;

		/* The JSON files read by this opening are let go with it, whoever took them or not. */
		const Base::ScopedRegistration openingEnd{[this] {
			m_openingJSONFiles.clear();
		}};

		/* Step: missing files, oversized JSON files, then the resource indexes, before the host sees anything. A missing
		 * file is said to be missing whatever runs: no opener would read it. A JSON file is read here, once: its openers
		 * take its text. */
		for ( const auto & path : paths )
		{
			if ( std::error_code error; !std::filesystem::is_regular_file(path, error) )
			{
				TraceError{TracerTag} << "The file '" << path.string() << "' does not exist or is not a regular file !";
				this->notifyUser(Base::BlobTrait{} << "The file '" << nameOf(path) << "' does not exist or is not a regular file.", OpeningNoticeDuration);
				++failures;

				continue;
			}

			if ( Base::IO::getFileExtension(path, true) == "json" )
			{
				std::string text;

				if ( !this->readJSONFile(path, text) )
				{
					++failures;

					continue;
				}

				const auto kind = kindOf(text);

				if ( kind == JSONKind::ResourceIndex )
				{
					failures += this->openResourceIndex(path, text) == Opening::Opened ? 0 : 1;

					continue;
				}

				m_openingJSONFiles.insert_or_assign(path, OpeningJSONFile{std::optional< std::string >{std::move(text)}, kind == JSONKind::SceneDefinition});
			}

			remaining.push_back(path);
		}

		if ( !remaining.empty() )
		{
			m_hostUnopenedFiles = 0;

			this->onCoreOpenFiles(remaining);

			failures += std::exchange(m_hostUnopenedFiles, 0);
		}

		/* Step: what the host left, by kind. */
		for ( const auto & path : remaining )
		{
			const auto extension = Base::IO::getFileExtension(path, true);

			if ( extension == "json" )
			{
				if ( const auto opening = this->openSceneDefinition(path); opening != Opening::NotMine )
				{
					failures += opening == Opening::Failed ? 1 : 0;

					continue;
				}
			}

			if ( listed(ImageFileExtensions, extension) )
			{
				failures += this->openImageViewer(path) ? 0 : 1;

				continue;
			}

			if ( listed(AudioFileExtensions, extension) )
			{
				failures += this->openAudioTrack(path) ? 0 : 1;

				continue;
			}

			const auto opening = this->openModelViewer(path);

			if ( opening == Opening::NotMine )
			{
				TraceWarning{TracerTag} << "No default behavior to open the file '" << path.string() << "' !";
				this->notifyUser(Base::BlobTrait{} << "Unable to open the file '" << nameOf(path) << "'.", OpeningNoticeDuration);
			}

			failures += opening == Opening::Opened ? 0 : 1;
		}

		return failures;
	}

	bool
	Core::readJSONFile (const std::filesystem::path & path, std::string & text)
	{
		/* Past the cap, the refusal that every reader of the file gives (a --scene of it too), before anything is read. */
		const Base::IO::ReadLimit limit{"JSON file", JSONFileSizeLimit};
		std::error_code error;
		const auto size = std::filesystem::file_size(path, error);

		if ( const auto refusal = error ? std::nullopt : Base::IO::readLimitRefusal(path, size, limit); refusal.has_value() )
		{
			TraceError{TracerTag} << *refusal;
			this->notifyUser(Base::BlobTrait{} << "The file '" << nameOf(path) << "' is too large to open.", OpeningNoticeDuration);

			return false;
		}

		if ( !Base::IO::fileGetContents(path, text, limit) )
		{
			this->notifyUser(Base::BlobTrait{} << "Unable to read the file '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return false;
		}

		/* What the readers that follow would refuse in silence, they being asked only whether the file is theirs, is told
		 * here with the file's name. What does not parse is left to them. */
		if ( const auto refusal = Base::FastJSON::limitRefusal(text, JSONStackLimit, JSONReadLimits); refusal.has_value() )
		{
			TraceError{TracerTag} << "The JSON file '" << path.string() << "' is refused before it is parsed: " << *refusal;
			this->notifyUser(Base::BlobTrait{} << "The file '" << nameOf(path) << "' is refused: " << *refusal, OpeningNoticeDuration);

			return false;
		}

		return true;
	}

	bool
	Core::isOpeningSceneDefinition (const std::filesystem::path & path) const
	{
		if ( const auto file = m_openingJSONFiles.find(path); file != m_openingJSONFiles.end() )
		{
			return file->second.sceneDefinition;
		}

		return isSceneDefinitionFile(path);
	}

	std::optional< std::string >
	Core::takeOpeningText (const std::filesystem::path & path)
	{
		const auto file = m_openingJSONFiles.find(path);

		if ( file == m_openingJSONFiles.end() || !file->second.text.has_value() )
		{
			return std::nullopt;
		}

		return std::exchange(file->second.text, std::nullopt);
	}

	std::unique_lock< std::mutex >
	Core::lockOpening ()
	{
		std::unique_lock< std::mutex > lock{m_openingMutex, std::try_to_lock};

		if ( lock.owns_lock() )
		{
			return lock;
		}

		if ( !m_consoleController.onConsoleThread() )
		{
			lock.lock();

			return lock;
		}

		/* The console's worker opens files and may wait for a step on this thread: those steps run while this waits. */
		while ( !lock.try_lock() )
		{
			m_consoleController.runConsoleThreadTasks();
			std::this_thread::sleep_for(std::chrono::milliseconds{1});
		}

		return lock;
	}

	std::filesystem::path
	Core::openFilesRoot ()
	{
		return m_primaryServices.consoleFilesRoot();
	}

	std::vector< std::filesystem::path >
	Core::acceptConsoleFilePaths (const std::vector< std::string > & paths, const std::filesystem::path & root, std::vector< Console::Output > & outputs)
	{
		std::vector< std::filesystem::path > accepted;

		for ( const auto & text : paths )
		{
			std::string refusal;
			const auto resolved = PrimaryServices::resolveConsoleFilePath(text, root, refusal);

			if ( resolved.empty() )
			{
				outputs.emplace_back(Base::Severity::Warning, refusal + " Skipping ...");

				continue;
			}

			if ( !Base::IO::fileExists(resolved) || !std::filesystem::is_regular_file(resolved) )
			{
				outputs.emplace_back(Base::Severity::Warning, "The file '" + text + "' does not exist or is not a regular file! Skipping ...");

				continue;
			}

			/* The resolved path: a link swapped after this check cannot lead elsewhere. */
			accepted.push_back(resolved);
		}

		return accepted;
	}

	bool
	Core::openFilesFromConsole (const std::vector< std::string > & paths, std::vector< Console::Output > & outputs)
	{
		const auto accepted = this->acceptConsoleFiles(paths, outputs);

		return !accepted.empty() && this->openAcceptedConsoleFiles(accepted, outputs);
	}

	std::vector< std::filesystem::path >
	Core::acceptConsoleFiles (const std::vector< std::string > & paths, std::vector< Console::Output > & outputs)
	{
		if ( paths.empty() )
		{
			outputs.emplace_back(Base::Severity::Error, "openFiles(): give at least one file path.");

			return {};
		}

		if ( paths.size() > ConsoleOpenFilesLimit )
		{
			outputs.emplace_back(Base::Severity::Error, "openFiles(): at most " + std::to_string(ConsoleOpenFilesLimit) + " files per call.");

			return {};
		}

		auto accepted = acceptConsoleFilePaths(paths, this->openFilesRoot(), outputs);

		if ( accepted.empty() )
		{
			outputs.emplace_back(Base::Severity::Error, "No usable file to open !");
		}

		return accepted;
	}

	bool
	Core::openAcceptedConsoleFiles (const std::vector< std::filesystem::path > & accepted, std::vector< Console::Output > & outputs)
	{
		const auto count = accepted.size();
		/* A refusal says why: what the openers traced on the way. */
		const TraceReasons reasons;
		const auto opened = count - std::min< uint64_t >(this->openFiles(accepted), count);

		if ( opened == 0 )
		{
			outputs.emplace_back(Base::Severity::Error, reasons.after("None of the " + std::to_string(count) + " file(s) could be opened (refused, or no behavior for them)."));

			return false;
		}

		/* Some opened: the others are still told, with why. */
		if ( opened < count )
		{
			outputs.emplace_back(Base::Severity::Warning, reasons.after(std::to_string(count - opened) + " of the " + std::to_string(count) + " file(s) could not be opened."));
		}

		outputs.emplace_back(Base::Severity::Success, std::to_string(opened) + " of " + std::to_string(count) + " file(s) taken by the opening pipeline.");

		/* What the opening warned of reaches the caller too (an MCP client sees no console): how many, and the first. */
		for ( auto & line : reasons.summary() )
		{
			outputs.emplace_back(Base::Severity::Warning, std::move(line));
		}

		return true;
	}

	bool
	Core::isSceneDefinitionFile (const std::filesystem::path & path)
	{
		std::string text;

		{
			/* Quiet: a file that is not one is no failure here. */
			const TraceReasons quiet{TraceReasons::Keeping::Held};

			if ( !Base::IO::fileGetContents(path, text, {"JSON file", JSONFileSizeLimit}) || Base::FastJSON::limitRefusal(text, JSONStackLimit, JSONReadLimits).has_value() )
			{
				return false;
			}
		}

		return kindOf(text) == JSONKind::SceneDefinition;
	}

	Core::Opening
	Core::openResourceIndex (const std::filesystem::path & path, const std::string & text)
	{
		/* The parse's refusal does not know the file: held back and told after its name. */
		std::string reason;
		std::optional< ParsedJSONFile > file;

		{
			const TraceReasons reasons{TraceReasons::Keeping::Held};
			file.emplace(text, false);
			reason = reasons.joined();
		}

		const auto & root = file->root();

		if ( !root.has_value() || !root->isObject() )
		{
			TraceError{TracerTag} << "Unable to read the resource index '" << path.string() << "' !" << (reason.empty() ? "" : " ") << reason;
			this->notifyUser(Base::BlobTrait{} << "Unable to read the resource index '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return Opening::Failed;
		}

		/* The stores change on the main thread, the console's worker waiting for it. */
		bool updated = false;

		if ( m_consoleController.runOnConsoleThread([this, &root, &updated] { updated = m_resourceManager.update(*root); }) && updated )
		{
			this->notifyUser(Base::BlobTrait{} << "Resource stores updated from '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return Opening::Opened;
		}

		TraceError{TracerTag} << "Unable to update the resource stores from the index '" << path.string() << "' !";
		this->notifyUser(Base::BlobTrait{} << "Unable to read the resource index '" << nameOf(path) << "'.", OpeningNoticeDuration);

		return Opening::Failed;
	}

	Core::Opening
	Core::openSceneDefinition (const std::filesystem::path & path)
	{
		if ( !this->isOpeningSceneDefinition(path) )
		{
			return Opening::NotMine;
		}

		/* A definition's name must be free in its container: a deleted scene's definition is let go by the sweep of the
		 * unused resources, which may still run off the main thread. */
		if ( const auto sweep = this->lastResourceSweep(); sweep.valid() )
		{
			sweep.wait();
		}

		/* Parsed once, from the text the opening read; the text goes once the scene is built. */
		auto loading = [this, &path] {
			const auto text = this->takeOpeningText(path);

			return m_sceneManager.loadScene(path, text.has_value() ? &*text : nullptr);
		}();

		if ( loading.scene == nullptr )
		{
			TraceError{TracerTag} << "Unable to load the scene definition '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "Unable to load the scene definition '" << nameOf(path) << "'.", OpeningNoticeDuration);

			/* What the refused definition held is given back. */
			loading = {};
			PlatformSpecific::giveBackFreedMemory();

			return Opening::Failed;
		}

		const auto & name = loading.scene->name();

		if ( m_sceneManager.activeScene() != nullptr )
		{
			/* Loaded and registered: it opens, disabled. */
			this->notifyUser(Base::BlobTrait{} << "Scene '" << name << "' loaded. Disable the active scene to enable it.", OpeningNoticeDuration);

			return Opening::Opened;
		}

		if ( m_sceneManager.enableScene(loading.scene) )
		{
			this->notifyUser(Base::BlobTrait{} << "Scene '" << name << "' enabled.", OpeningNoticeDuration);

			return Opening::Opened;
		}

		TraceError{TracerTag} << "Unable to enable the scene '" << name << "' !";
		this->notifyUser(Base::BlobTrait{} << "Unable to enable the scene '" << name << "'.", OpeningNoticeDuration);

		return Opening::Failed;
	}

	bool
	Core::clearStageForViewerScene ()
	{
		std::string name;

		if ( const auto active = m_sceneManager.activeScene(); active != nullptr )
		{
			name = active->name();
		}
		else
		{
			return true;
		}

		if ( name == Scenes::Viewers::ImageViewer::SceneName || name == Scenes::Viewers::ModelViewer::SceneName )
		{
			{
				const std::lock_guard< std::mutex > guard{m_viewerStateMutex};
				m_viewerFraming = {};
			}

			return m_sceneManager.deleteScene(name);
		}

		TraceWarning{TracerTag} << "The scene '" << name << "' is running : the file was ignored.";
		this->notifyUser(Base::BlobTrait{} << "A scene is running, the file was ignored.", OpeningNoticeDuration);

		return false;
	}

	bool
	Core::openImageViewer (const std::filesystem::path & path)
	{
		if ( !this->clearStageForViewerScene() )
		{
			return false;
		}

		Scenes::Viewers::ImageViewer viewer{m_resourceManager, m_sceneManager};
		viewer.setStopToken(m_openingStop.token());

		/* The picture is decoded here, the main loop held: a signal or the run's end met meanwhile cancels it. */
		std::shared_ptr< Scenes::Scene > scene;

		{
			const OpeningStop::Watch watch{m_openingStop, m_runDeadline};

			scene = viewer.createScene(path);
		}

		if ( scene == nullptr && m_openingStop.requested() )
		{
			return false;
		}

		if ( scene == nullptr )
		{
			this->notifyUser(Base::BlobTrait{} << "Unable to display the image '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return false;
		}

		if ( m_sceneManager.enableScene(scene) )
		{
			this->notifyUser(Base::BlobTrait{} << "Viewing '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return true;
		}

		TraceError{TracerTag} << "Unable to enable the image viewer scene for '" << path.string() << "' !";
		this->notifyUser(Base::BlobTrait{} << "Unable to display the image '" << nameOf(path) << "'.", OpeningNoticeDuration);
		static_cast< void >(m_sceneManager.deleteScene(Scenes::Viewers::ImageViewer::SceneName));

		return false;
	}

	bool
	Core::openAudioTrack (const std::filesystem::path & path)
	{
		auto * trackMixer = m_audioManager.trackMixer();

		if ( trackMixer == nullptr || !trackMixer->usable() )
		{
			TraceWarning{TracerTag} << "The track mixer is unavailable to play the file '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "The audio system is unavailable to play the file.", OpeningNoticeDuration);

			return false;
		}

		const auto name = "+" + path.stem().string();

		/* Step: the header, on this thread (what the player cannot take is refused before anything is decoded); then
		 * the decoding, on the music container's loading thread, so that a long file never holds the main loop. The
		 * mixer plays the track once it has loaded (or tells that it failed). */
		auto * musics = m_resourceManager.container< Audio::MusicResource >();

		if ( musics == nullptr || !Audio::MusicResource::isPlayableFile(path) )
		{
			TraceError{TracerTag} << "Unable to read the audio file '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "Unable to read the audio file '" << name << "'.", OpeningNoticeDuration);

			return false;
		}

		/* Named by its whole path: two files of one name in two directories are two tracks. */
		auto track = musics->getOrCreateResource(name + "@" + path.string(), [path] (Audio::MusicResource & resource) {
			return resource.load(path);
		});

		if ( track == nullptr || track->name() != name + "@" + path.string() || track->status() == Resources::Status::Failed )
		{
			TraceError{TracerTag} << "Unable to read the audio file '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "Unable to read the audio file '" << name << "'.", OpeningNoticeDuration);

			return false;
		}

		static_cast< void >(trackMixer->addToPlaylist(track));

		if ( !trackMixer->play(track) )
		{
			TraceError{TracerTag} << "Unable to play the audio file '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "Unable to play the audio file '" << name << "'.", OpeningNoticeDuration);

			return false;
		}

		std::string title = name;

		if ( track->isLoaded() )
		{
			if ( auto tag = track->title(); !tag.empty() && tag != "Unknown" )
			{
				title = std::move(tag);
			}
		}

		this->notifyUser(Base::BlobTrait{} << "Playing '" << title << "' ...", OpeningNoticeDuration);

		return true;
	}

	Core::Opening
	Core::openModelViewer (const std::filesystem::path & path)
	{
		if ( !Scenes::Viewers::ModelViewer::handlesFile(m_sceneManager, path) )
		{
			return Opening::NotMine;
		}

		if ( !this->clearStageForViewerScene() )
		{
			return Opening::Failed;
		}

		Scenes::Viewers::ModelViewer viewer{m_resourceManager, m_sceneManager, m_primaryServices.settings()};
		viewer.setStopToken(m_openingStop.token());

		/* The file is read here, the main loop held: a signal or the run's end met meanwhile cancels the reading. */
		std::shared_ptr< Scenes::Scene > scene;

		{
			const OpeningStop::Watch watch{m_openingStop, m_runDeadline};

			scene = viewer.createScene(path);
		}

		if ( scene == nullptr && m_openingStop.requested() )
		{
			return Opening::Failed;
		}

		if ( scene == nullptr )
		{
			this->notifyUser(Base::BlobTrait{} << "Unable to display the model '" << nameOf(path) << "'.", OpeningNoticeDuration);

			return Opening::Failed;
		}

		if ( !m_sceneManager.enableScene(scene) )
		{
			TraceError{TracerTag} << "Unable to enable the model viewer scene for '" << path.string() << "' !";
			this->notifyUser(Base::BlobTrait{} << "Unable to display the model '" << nameOf(path) << "'.", OpeningNoticeDuration);
			static_cast< void >(m_sceneManager.deleteScene(Scenes::Viewers::ModelViewer::SceneName));

			return Opening::Failed;
		}

		const auto animationNames = viewer.animationNames();

		{
			const std::lock_guard< std::mutex > guard{m_viewerStateMutex};
			m_viewerAnimationNames = animationNames;
			m_viewerAnimationIndex = 0;
			m_viewerFraming = viewer.takePendingFraming();
		}

		if ( animationNames.empty() )
		{
			this->notifyUser(Base::BlobTrait{} << "Viewing '" << nameOf(path) << "'.", OpeningNoticeDuration);
		}
		else
		{
			this->notifyUser(Base::BlobTrait{} << "Viewing '" << nameOf(path) << "' (" << animationNames.size() << " animation(s), space bar to cycle).", OpeningNoticeDuration);
		}

		return Opening::Opened;
	}

	bool
	Core::cycleViewerAnimation ()
	{
		const auto scene = m_sceneManager.activeScene();

		if ( scene == nullptr || scene->name() != Scenes::Viewers::ModelViewer::SceneName )
		{
			return false;
		}

		const std::lock_guard< std::mutex > guard{m_viewerStateMutex};

		if ( m_viewerAnimationNames.empty() )
		{
			this->notifyUser(Base::BlobTrait{} << "This model carries no animation.", OpeningNoticeDuration);

			return false;
		}

		const auto count = m_viewerAnimationNames.size();
		m_viewerAnimationIndex = (m_viewerAnimationIndex + 1) % (count + 1);

		Scenes::Viewers::ModelViewer::applyAnimation(m_sceneManager, scene, m_viewerAnimationNames, m_viewerAnimationIndex);

		if ( m_viewerAnimationIndex == 0 )
		{
			this->notifyUser(Base::BlobTrait{} << "Animation: none (rest pose)", OpeningNoticeDuration);
		}
		else
		{
			this->notifyUser(Base::BlobTrait{} << "Animation " << m_viewerAnimationIndex << "/" << count << ": " << m_viewerAnimationNames[m_viewerAnimationIndex - 1], OpeningNoticeDuration);
		}

		return true;
	}

	bool
	Core::resetViewerAnimation ()
	{
		const auto scene = m_sceneManager.activeScene();

		if ( scene == nullptr || scene->name() != Scenes::Viewers::ModelViewer::SceneName )
		{
			return false;
		}

		const std::lock_guard< std::mutex > guard{m_viewerStateMutex};

		if ( !m_viewerAnimationNames.empty() )
		{
			m_viewerAnimationIndex = 0;

			Scenes::Viewers::ModelViewer::applyAnimation(m_sceneManager, scene, m_viewerAnimationNames, 0);
		}

		return true;
	}
}
