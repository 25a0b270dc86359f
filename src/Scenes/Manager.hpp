#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/ObservableTrait.hpp"
#include "Console/CommandResult.hpp"
#include "Console/ControllableTrait.hpp"
#include "Console/Output.hpp"
#include "Editor/Manager.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Notifier;
	class PrimaryServices;

	namespace Audio
	{
		class Manager;
	}

	namespace Input
	{
		class Manager;
	}

	namespace Resources
	{
		class Manager;
	}

	namespace Graphics
	{
		class PostProcessStack;
	}

	namespace Graphics::Renderable
	{
		class AbstractBackground;
	}
}

namespace Ovl::Scenes
{
	class DefinitionResource;
	class GroundLevelInterface;

	namespace Loaders
	{
		class Interface;
	}

	class Node;
	class Scene;
	class SeaLevelInterface;
	class StaticEntity;

	/**
	 * @brief The service that owns every scene of the engine: the registry of named scenes, the one active scene that
	 * the logics and rendering threads work on, and the scenes built from scene definitions (files and JSON texts).
	 * @note Registry operations run on the calling thread (the main thread in practice) and notify their observers
	 * synchronously after their locks are released. The active scene is shared by the logics and rendering threads
	 * (readers) and the main thread (writers) through the exclusive-access protocol below; the lock order is
	 * logicMutex() before sceneMutex(), and the registry mutex before sceneMutex(). Messages go under "SceneManagerService".
	 */
	class Manager final : public ServiceInterface, public Base::ObservableTrait, public Console::ControllableTrait
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("SceneManagerService");

			/** @brief The notifications, sent synchronously on the calling thread. */
			enum NotificationCode : int32_t
			{
				/** @brief newScene(); the payload is the new scene (shared pointer). */
				SceneCreated = 0,
				/** @brief loadScene() from a definition, after its build; the payload is the built scene. */
				SceneLoaded = 1,
				/** @brief deleteScene(), and onTerminate() once per removed scene; no payload. */
				SceneDeleted = 2,
				/** @brief enableScene(); the payload is the enabled scene. */
				SceneEnabled = 3,
				/** @brief disableActiveScene(); the payload is the scene that was active. */
				SceneDisabled = 4
			};

			/** @brief What a definition loader gives: the scene (null when the load failed) and the definition used. */
			struct SceneLoading
			{
				std::shared_ptr< Scene > scene;
				std::shared_ptr< DefinitionResource > definition;
			};

			/** @brief The name of the definition resource that a JSON text of the console builds. */
			static constexpr auto ConsoleDefinitionName{"ConsoleSceneDefinition"};

			/** @brief The boundary of a scene whose definition gives none. */
			static constexpr float DefaultBoundary{1000.0F};

			/** @brief The exact text of the refusal of an exclusive access inside the logic cycle. */
			static constexpr auto LogicCycleRefusal{"withExclusiveActiveScene(), contract violation: an exclusive access from inside the logic cycle on its own thread (Core::onCoreProcessLogics() must use shared accesses only) would wait for itself ! Aborting."};

			/** @brief Keeps the references for its lifetime and builds the editor over the input service and the notifier; starts nothing. */
			Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Input::Manager & inputManager, Audio::Manager & audioManager, Notifier & notifier) noexcept;

			Manager (const Manager & copy) = delete;
			Manager (Manager && other) = delete;
			Manager & operator= (const Manager & copy) = delete;
			Manager & operator= (Manager && other) = delete;

			/** @brief Destroys the members; disables and deletes nothing itself (onTerminate() does). */
			~Manager () override;

			/* The registry (calling thread, the main thread in practice). */

			/**
			 * @brief Creates and registers a scene. The optional parts may be null.
			 * @return The scene, or null (traced) without a renderer, when the application targets Vulkan below 1.2, or
			 * when the name is taken.
			 */
			std::shared_ptr< Scene > newScene (const std::string & name, float boundary, const std::shared_ptr< Graphics::Renderable::AbstractBackground > & background = {}, const std::shared_ptr< GroundLevelInterface > & groundLevel = {}, const std::shared_ptr< SeaLevelInterface > & seaLevel = {});

			/** @brief Builds the scene of the definition of that name in the resource stores; an empty result when none. */
			SceneLoading loadScene (const std::string & resourceName);

			/**
			 * @brief Builds the scene of a definition file; the definition resource is named after the file's stem. With
			 * text, the file's content read already (the core's opening reads a file once), the file is not read again.
			 */
			SceneLoading loadScene (const std::filesystem::path & filepath, const std::string * text = nullptr);

			/**
			 * @brief Builds (but does not enable) the scene of a created definition and notifies SceneLoaded.
			 * @return {null, definition} when the scene cannot be created or built; a scene whose build fails is deleted.
			 */
			SceneLoading loadScene (const std::shared_ptr< DefinitionResource > & definition);

			/**
			 * @brief Builds, registers and enables the scene of a JSON text; appends one reply to the outputs. The
			 * definition resource lives for that build only.
			 * @return true when the scene was built, registered and enabled; false otherwise (a scene built while another
			 * is active stays registered, not enabled, and its reply says why).
			 */
			bool loadSceneFromJson (const std::string & json, std::vector< Console::Output > & outputs);

			/**
			 * @brief Sets what moves a change of the active scene (enableScene(), disableActiveScene(), deleteScene()) to the
			 * console's thread when another thread asks for it (the work of a console command that runs off the main thread):
			 * it runs the task there and returns once it has run, false when it could not. Empty by default: the changes run
			 * on the calling thread. Main thread, before any other thread makes such a change.
			 */
			void setConsoleThreadRunner (std::function< bool (const std::function< void () > &) > runner);

			/**
			 * @brief Makes a scene the active one; false (traced) when one is active, the pointer is null or its enable fails.
			 * When the scene's post-process stack already holds a chain, its console object "PostProcess" hangs under this
			 * object. Main thread; from another, it runs there (setConsoleThreadRunner()), the caller holding no lock of this manager.
			 */
			bool enableScene (const std::shared_ptr< Scene > & scene);

			/**
			 * @brief Disables the active scene, taking its stack's console object off this object; false (silently) when none
			 * is active. Main thread; from another, as enableScene().
			 */
			bool disableActiveScene ();

			/**
			 * @brief Hangs the active scene's stack console object under this object once its chain holds an effect, and takes
			 * it off when the chain is empty again (a camera effect made or retired by a frame). Main thread, once per cycle.
			 */
			void syncPostProcessConsole ();

			/**
			 * @brief The answer of a console command that made the scene active: given once the scene's stack console object
			 * hangs under this object (its "PostProcess" tools exist then), when the scene's camera asks for post-processing
			 * and a rendering loop draws its frames; otherwise the answer as it is. The wait runs off the main thread, at most
			 * PostProcessConsoleWait; past it, a Warning says that the tools come with the scene's first frames. Main thread.
			 */
			[[nodiscard]]
			Console::CommandResult answerOncePostProcessConsoleIsUp (const std::shared_ptr< Scene > & scene, std::vector< Console::Output > && outputs, bool success);

			/**
			 * @brief The longest a command's answer waits for the post-process console of the scene it made active: the first
			 * frame compiles the effects' pipelines, seconds on a CPU device that a cold driver cache or a loaded machine slows.
			 */
			static constexpr std::chrono::milliseconds PostProcessConsoleWait{20000};

			/**
			 * @brief Disables the scene when it is the active one, then removes it; false (traced) when the name is unknown.
			 * Its name is free on return (its shared buffers' names too); the scene itself is destroyed off the calling
			 * thread once the frames that drew it are done (waitForRetiredScenes()). Main thread; from another, as enableScene().
			 */
			bool deleteScene (const std::string & name);

			/** @brief Blocks until every scene deleted so far is destroyed. Any thread but the rendering thread. */
			void waitForRetiredScenes () const;

			/**
			 * @brief The extension the scene loaders are asked with: "." and the file's extension, lower-cased ("." for a
			 * file without one).
			 */
			[[nodiscard]]
			static std::string sceneLoaderExtension (const std::filesystem::path & path);

			/**
			 * @brief A new loader for the file, built over the resource manager with default options (the caller sets
			 * them before load()); the first loader that reads the extension. Null when none does. Calling thread.
			 */
			[[nodiscard]]
			std::unique_ptr< Loaders::Interface > createSceneLoader (const std::filesystem::path & path) const;

			/** @brief The registered names, ascending. */
			[[nodiscard]]
			std::vector< std::string > getSceneNames () const;

			/** @brief The scene of that name, null when absent. */
			[[nodiscard]]
			std::shared_ptr< Scene > getScene (const std::string & name) const;

			/** @brief A copy of the active scene pointer, taken under the shared lock after the announced writers. Any thread. */
			[[nodiscard]]
			std::shared_ptr< Scene > activeScene () const;

			/* The editor and the debug aids (main thread unless said). */

			/** @brief The in-scene editor. */
			[[nodiscard]] Editor::Manager & editor () noexcept { return m_editor; }
			[[nodiscard]] const Editor::Manager & editor () const noexcept { return m_editor; }

			/**
			 * @brief Switches the editor off when it is on, else on for the active scene and the view of its first live
			 * render-to-view target, inside an exclusive access; traced warnings without an active scene or a view.
			 */
			void toggleEditorMode ();

			/**
			 * @brief The editor's step of the logic cycle under the scene's shared lock (after the announced writers), so
			 * that no drag moves the entities it reads. Logics thread, after the scene's tick, outside the logic lock.
			 */
			void processEditorLogics ();

			/** @brief Switches the active scene's compass inside an exclusive access; true when it is on afterwards, false without an active scene. */
			bool toggleCompassDisplay ();

			/* The exclusive-access protocol. */

			/** @brief Held by the logics thread for a whole logic phase and by a main-thread writer for its access. */
			[[nodiscard]]
			std::mutex & logicMutex () const noexcept { return m_logicMutex; }

			/** @brief Guards the active scene and its content: shared for the readers, exclusive for a writer. */
			[[nodiscard]]
			std::shared_mutex & sceneMutex () const noexcept { return m_activeSceneLock; }

			/** @brief The active scene pointer itself; hold sceneMutex() (shared or exclusive) while reading it. */
			[[nodiscard]]
			const std::shared_ptr< Scene > & activeSceneUnlocked () const noexcept { return m_activeScene; }

			/** @brief Counts one exclusive access up: new readers stand back. Non-blocking. Any thread. */
			void announceExclusiveAccess () const noexcept;

			/** @brief Counts one exclusive access down; the withdrawal that reaches zero wakes the readers. Any thread. */
			void withdrawExclusiveAccess () const noexcept;

			/** @brief Blocks while an exclusive access is announced; one atomic load when none is. Any thread. */
			void waitForAnnouncedExclusiveAccesses () const;

			/** @brief The number of announced exclusive accesses. Any thread. */
			[[nodiscard]]
			int32_t announcedExclusiveAccesses () const noexcept { return m_exclusiveAccessCount.load(); }

			/** @brief Records the calling thread as the one in its logic phase (logic mutex held). Logics thread. */
			void enterLogicCycle () noexcept { m_logicThread.store(std::this_thread::get_id()); }

			/** @brief Clears the logic-phase thread (before the logic mutex is released). Logics thread. */
			void leaveLogicCycle () noexcept { m_logicThread.store(std::thread::id{}); }

			/** @brief Whether the calling thread is in its logic phase. Any thread. */
			[[nodiscard]]
			bool isInsideLogicCycle () const noexcept { return m_logicThread.load() == std::this_thread::get_id(); }

			/** @brief Ends the process (Fatal trace, abort): an exclusive access asked inside the logic cycle would wait for itself. */
			[[noreturn]]
			static void refuseExclusiveAccessInsideLogicCycle () noexcept;

			/**
			 * @brief Runs the function on the active scene with the scene to itself: waits for the logic phase to end,
			 * announces the access, locks the scene exclusively. Without an active scene the function is not run (set a
			 * reply before the call). From the logics thread in its logic phase it aborts (contract violation).
			 * The function must not call enableScene(), disableActiveScene() or deleteScene(), nor wait for the main thread.
			 * The main thread, or another engine thread (the console's worker) but the logics thread inside its logic phase.
			 */
			template< typename function_t >
			void
			withExclusiveActiveScene (function_t && function) const
			{
				if ( this->isInsideLogicCycle() )
				{
					refuseExclusiveAccessInsideLogicCycle();
				}

				const std::lock_guard< std::mutex > logicLock{m_logicMutex};

				this->announceExclusiveAccess();

				{
					const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

					if ( m_activeScene != nullptr )
					{
						function(*m_activeScene);
					}
				}

				this->withdrawExclusiveAccess();
			}

		private:

			/* ServiceInterface */
			bool onInitialize () override;
			bool onTerminate () override;

			/* Console::ControllableTrait */
			void onRegisterToConsole () override;

			/* The console command families, one binder each (Manager.Console*.cpp). Main thread. */

			/** @brief listEntities, listEntityComponents and the highlight commands. */
			void bindEntityListingCommands ();

			/** @brief createScene, enableScene and deleteScene. */
			void bindSceneRegistryCommands ();

			/** @brief createNode, destroyNode, attachCamera and attachMicrophone. */
			void bindRootNodeCommands ();

			/** @brief setGround and getGroundLevel. */
			void bindGroundCommands ();

			/** @brief loadGLTF and addMesh. */
			void bindContentLoadingCommands ();

			/** @brief listScenes, getActiveSceneName and getWorldSoundCount. */
			void bindSceneQueryCommands ();

			/** @brief The targeting commands and the listings of the targeted scene. */
			void bindTargetingCommands ();

			/** @brief setBackground and the physical-sky commands. */
			void bindBackgroundCommands ();

			/** @brief toggleCompass, getRenderStatistics, getStateSyncStatistics and writeImposterAtlases. */
			void bindDiagnosticsCommands ();

			/** @brief addTexturedShape. */
			void bindTexturedShapeCommands ();

			/** @brief dumpRenderTarget. */
			void bindRenderTargetDumpCommands ();

			/** @brief getNode and getNodePhysics. */
			void bindNodeInspectionCommands ();

			/** @brief setCharacterVelocity, setVehicleInput and characterJump. */
			void bindControllerCommands ();

			/** @brief recordNodePhysics, getPhysicsRecordingStatus, stopPhysicsRecording and savePhysicsRecording. */
			void bindPhysicsRecordingCommands ();

			/** @brief setNodePosition, enableTBN and setNodeLookAt. */
			void bindPlacementCommands ();

			/**
			 * @brief The command's answer from the work on the active scene inside withExclusiveActiveScene(); "No active
			 * scene !" when none is active. As withExclusiveActiveScene(): the main thread or the console's worker.
			 */
			[[nodiscard]]
			Console::CommandResult onExclusiveActiveScene (const std::function< Console::CommandResult (Scene &) > & work) const;

			/** @brief The work's answer on a copy of the active scene pointer (no lock kept); "No active scene !" when none is active. */
			[[nodiscard]]
			Console::CommandResult onActiveSceneSnapshot (const std::function< Console::CommandResult (const std::shared_ptr< Scene > &) > & work) const;

			/** @brief A copy of the active scene pointer under the shared lock, for the manager's own writers (they announce right after). */
			[[nodiscard]]
			std::shared_ptr< Scene > activeSceneNoWait () const;

			/** @brief Releases the console's targets and removes a scene from the registry (the registry mutex held). */
			void eraseUnlocked (std::map< std::string, std::shared_ptr< Scene > >::iterator entry);

			/**
			 * @brief Runs the call on the console's thread when the calling thread is another one and a runner is set
			 * (the input manager and the console tree that a change of the active scene edits are that thread's).
			 * @return false when the call is the caller's to make (it did not run); true once it ran there, or could not (traced).
			 */
			bool movedToConsoleThread (const std::function< void () > & call) const;

			/** @brief Destroys a deleted scene off the calling thread, after the scenes retired before it, once the frames in flight are done. */
			void retireScene (std::shared_ptr< Scene > scene);

			PrimaryServices & m_primaryServices;
			Resources::Manager & m_resourceManager;
			Input::Manager & m_inputManager;
			Audio::Manager & m_audioManager;
			Notifier & m_notifier;
			std::map< std::string, std::shared_ptr< Scene > > m_scenes;
			std::shared_ptr< Scene > m_activeScene;
			std::weak_ptr< Scene > m_targetedScene;
			std::weak_ptr< Node > m_targetedNode;
			std::weak_ptr< StaticEntity > m_targetedStaticEntity;
			std::vector< std::unique_ptr< Console::ControllableTrait > > m_consoleAdapters;
			mutable std::mutex m_scenesMutex;
			mutable std::shared_mutex m_activeSceneLock;
			mutable std::mutex m_logicMutex;
			std::atomic< std::thread::id > m_logicThread{};
			mutable std::atomic_int32_t m_exclusiveAccessCount{0};
			mutable std::mutex m_exclusiveAccessMutex;
			mutable std::condition_variable m_exclusiveAccessCondition;
			/* The stack whose console object hangs under this one now (null when none): written where it is hung or taken
			 * off (the console's thread), read from any (a command's answer that waits for it). */
			std::atomic< const Graphics::PostProcessStack * > m_attachedStack{nullptr};
			/* The thread the console runs on, the one that registered this object, and what moves a call there. */
			std::thread::id m_consoleThread;
			std::function< bool (const std::function< void () > &) > m_consoleThreadRunner;
			/* The destruction of the deleted scenes, each after the one before; replaced on the main thread, waited on from any. */
			mutable std::mutex m_retirementMutex;
			std::shared_future< void > m_retirement;
			/* Last: it goes first, while the scenes it may edit still exist. */
			Editor::Manager m_editor;
	};

	/**
	 * @brief One exclusive access of a main-thread writer for its scope, when it needs no scene (withExclusiveActiveScene()
	 * otherwise): aborts inside the logic cycle, locks the logic mutex, announces, locks the scene mutex exclusively;
	 * unlocks the scene mutex, withdraws and unlocks the logic mutex at the end.
	 */
	class ExclusiveAccess final
	{
		public:

			explicit ExclusiveAccess (const Manager & manager);

			ExclusiveAccess (const ExclusiveAccess & copy) = delete;
			ExclusiveAccess (ExclusiveAccess && other) = delete;
			ExclusiveAccess & operator= (const ExclusiveAccess & copy) = delete;
			ExclusiveAccess & operator= (ExclusiveAccess && other) = delete;

			~ExclusiveAccess ();

		private:

			const Manager & m_manager;
			std::unique_lock< std::mutex > m_logicLock;
			std::unique_lock< std::shared_mutex > m_sceneLock;
	};
}
