/*
 * Keeps the registry of named scenes and the single active scene, and builds scenes from
 * definitions. A scene is registered by newScene(), filled from its definition, made active by
 * enableScene(), and taken out by deleteScene(), which disables it first when it is active and
 * hands it over to be destroyed once its frames are done. The registry has its own mutex; the
 * active scene has a shared one. A writer announces itself before it locks the scene exclusively,
 * and readers going through activeScene() wait until no announcement is left before they take the
 * shared lock.
 */
#include "Manager.hpp"

#include <chrono>
#include <future>

#include "Base/Contract.hpp"
#include "Base/FastJSON.hpp"
#include "Base/IO.hpp"
#include "DefinitionResource.hpp"
#include "Loaders/FBXLoader.hpp"
#include "Loaders/GLTFLoader.hpp"
#include "Loaders/USDLoader.hpp"
#include "Loaders/WADLoader.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scene.hpp"
#include "SceneOctreeOptions.hpp"
#include "TraceReasons.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Instance.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto TracerTag{Manager::ClassId};

		/** @brief The lowest Vulkan version a scene draws with; below it the application draws the overlay only. */
		constexpr uint32_t SceneVulkanVersion{VK_MAKE_API_VERSION(0, 1, 2, 0)};
	}

	Manager::Manager (PrimaryServices & primaryServices, Resources::Manager & resourceManager, Input::Manager & inputManager, Audio::Manager & audioManager, Notifier & notifier) noexcept
		: ServiceInterface{ClassId},
		ControllableTrait{ClassId},
		m_primaryServices{primaryServices},
		m_resourceManager{resourceManager},
		m_inputManager{inputManager},
		m_audioManager{audioManager},
		m_notifier{notifier},
		m_editor{inputManager, resourceManager, notifier}
	{
		// Done in the body, when the members are all constructed, since the editor receives a
		// pointer to this manager.
		m_editor.attachSceneManager(this);
	}

	Manager::~Manager () = default;

	bool
	Manager::onInitialize ()
	{
		return true;
	}

	// The retired scenes are waited for before the registry mutex is taken, then the active scene
	// is disabled and the registry emptied. The SceneDeleted notifications come last, outside the
	// mutex, so an observer may query the registry.
	bool
	Manager::onTerminate ()
	{
		/* The scenes deleted before go while the renderer stands. */
		this->waitForRetiredScenes();

		size_t removed = 0;

		{
			const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

			// Before the loop, because m_activeScene holds a reference of its own: left in place,
			// it would make an otherwise unused scene count 2 uses below.
			static_cast< void >(this->disableActiveScene());

			while ( !m_scenes.empty() )
			{
				// Taken anew at each turn, since erasing an entry invalidates its iterator.
				const auto entry = m_scenes.begin();
				// The registry's own reference counts for one, so 1 means that nobody else holds
				// the scene, and 2 or more that someone still does.
				const auto uses = entry->second.use_count();

				if ( uses > 1 )
				{
					TraceError{TracerTag} << "The scene '" << entry->first << "' smart pointer still have " << uses << " uses ! Force a call to Scene::destroy().";
				}
				else
				{
					TraceSuccess{TracerTag} << "Removing scene '" << entry->first << "' ...";
				}

				this->eraseUnlocked(entry);

				++removed;
			}
		}

		// One notification for each scene removed: three scenes give three SceneDeleted, without
		// saying which.
		for ( size_t index = 0; index < removed; ++index )
		{
			this->notify(SceneDeleted);
		}

		return true;
	}

	// The iterator must point to an entry, and is invalid on return. When the registry held the
	// last reference, the scene is destroyed here; deleteScene() keeps a copy of the pointer so
	// that this does not happen under its locks.
	void
	Manager::eraseUnlocked (std::map< std::string, std::shared_ptr< Scene > >::iterator entry)
	{
		// An expired or empty target locks to null, which never equals a registered scene, so the
		// targets of another scene stay as they are. The node and entity targets go along with
		// their scene.
		if ( const auto targeted = m_targetedScene.lock(); targeted == entry->second )
		{
			m_targetedScene.reset();
			m_targetedNode.reset();
			m_targetedStaticEntity.reset();
		}

		m_scenes.erase(entry);
	}

	std::shared_ptr< Scene >
	Manager::newScene (const std::string & name, float boundary, const std::shared_ptr< Graphics::Renderable::AbstractBackground > & background, const std::shared_ptr< GroundLevelInterface > & groundLevel, const std::shared_ptr< SeaLevelInterface > & seaLevel)
	{
		auto * renderer = m_resourceManager.graphicsRenderer();

		if ( renderer == nullptr )
		{
			TraceError{TracerTag} << "The scene '" << name << "' cannot be created: there is no renderer !";

			return nullptr;
		}

		// Packed versions compare as plain integers, the major number in the higher bits: 1.1 is
		// 4198400, below the 4202496 of 1.2, and is refused. The shifts in the message unpack them
		// again: 4198400 >> 22 gives 1, and (4198400 >> 12) & 0x3FF gives 1.
		if ( const auto version = renderer->vulkanInstance().targetAPIVersion(); version < SceneVulkanVersion )
		{
			TraceError{TracerTag} << "The scene '" << name << "' cannot be created: the application targets Vulkan " << ((version >> 22U) & 0x7FU) << "." << ((version >> 12U) & 0x3FFU) << ", which draws the overlay only (a scene needs Vulkan " << 1 << "." << 2 << ").";

			return nullptr;
		}

		std::shared_ptr< Scene > scene;

		{
			// The name check and the insertion share one lock: released in between, two callers
			// could both find the name free.
			const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

			if ( m_scenes.contains(name) )
			{
				TraceError{TracerTag} << "A scene named '" << name << "' already exists ! Delete it first or enable it.";

				return nullptr;
			}

			scene = std::make_shared< Scene >(*renderer, m_audioManager, name, boundary, background, groundLevel, seaLevel, SceneOctreeOptions{256, 0, 32, 3});

			m_scenes.emplace(name, scene);
		}

		// Sent once the registry mutex is released: an observer that calls getScene() or
		// getSceneNames() would otherwise lock it a second time on the same thread.
		this->notify(SceneCreated, scene);

		return scene;
	}

	Manager::SceneLoading
	Manager::loadScene (const std::string & resourceName)
	{
		auto * definitions = m_resourceManager.container< DefinitionResource >();

		if ( definitions == nullptr || !definitions->isResourceExists(resourceName) )
		{
			TraceError{TracerTag} << "There is no scene named '" << resourceName << "' in store ! Loading cancelled ...";

			return {};
		}

		auto definition = definitions->getResource(resourceName, false);

		// A name the container knows is not enough: getting the resource can still give null.
		if ( definition == nullptr )
		{
			TraceError{TracerTag} << "There is no scene named '" << resourceName << "' in store ! Loading cancelled ...";

			return {};
		}

		return this->loadScene(definition);
	}

	// An empty result means that no definition was registered; a null scene with a definition
	// means that the definition was made but did not load, or that its scene could not be created
	// or built.
	Manager::SceneLoading
	Manager::loadScene (const std::filesystem::path & filepath, const std::string * text)
	{
		// "levels/castle.json" gives "castle", so a file of the same name in another directory
		// clashes with it.
		const auto stem = filepath.stem().string();
		auto * definitions = m_resourceManager.container< DefinitionResource >();

		/* A name known to the container (live or in its store) or "Default" is refused: the definition would not be new. */
		auto definition = std::make_shared< DefinitionResource >(m_resourceManager, stem, 0);

		// addResource() stands last: the tests before it stop the chain, so a refused name
		// registers nothing.
		if ( definitions == nullptr || stem == Resources::Default || definitions->isResourceExists(stem) || !definitions->addResource(definition) )
		{
			TraceError{TracerTag} << "Unable to create the new scene '" << stem << "' ! Loading cancelled ...";

			return {};
		}

		if ( !(text != nullptr ? definition->load(filepath, *text) : definition->load(filepath)) )
		{
			TraceError{TracerTag} << "Unable to load Definition from '" << filepath.string() << "' file ! Loading cancelled ...";

			return {nullptr, definition};
		}

		return this->loadScene(definition);
	}

	// The scene goes through newScene(), so observers receive SceneCreated while it is still
	// empty, and SceneLoaded only after a successful build.
	Manager::SceneLoading
	Manager::loadScene (const std::shared_ptr< DefinitionResource > & definition)
	{
		if ( definition == nullptr )
		{
			return {};
		}

		const auto name = definition->getSceneName();
		const auto boundary = definition->getBoundary(DefaultBoundary);

		auto scene = this->newScene(name, boundary);

		if ( scene == nullptr )
		{
			TraceError{TracerTag} << "Unable to create scene '" << name << "' !";

			return {nullptr, definition};
		}

		if ( !definition->buildScene(*scene) )
		{
			TraceError{TracerTag} << "Unable to build scene '" << name << "' from definition ! Loading cancelled ...";

			/* A half-built scene would keep its name from a corrected definition. */
			scene.reset();
			// Goes by name through the normal deletion, so observers that were told of the scene's
			// creation are also told of its end.
			static_cast< void >(this->deleteScene(name));

			return {nullptr, definition};
		}

		this->notify(SceneLoaded, scene);

		return {scene, definition};
	}

	// The steps run from the cheapest to undo: parsing and loading leave nothing behind, a failed
	// build deletes the scene it had registered, and a failed enabling leaves the scene registered
	// for a later enableScene().
	bool
	Manager::loadSceneFromJson (const std::string & json, std::vector< Console::Output > & outputs)
	{
		auto root = Base::FastJSON::getRootFromString(json, DefinitionResource::StackLimit, false, DefinitionResource::ReadLimits);

		if ( !root.has_value() )
		{
			outputs.emplace_back(Base::Severity::Error, "Invalid JSON !");

			return false;
		}

		/* The definition lives for this build only: a container entry of that name would refuse the next console text.
		 * A name the stores declare stays theirs. */
		const auto * definitions = m_resourceManager.container< DefinitionResource >();

		if ( definitions != nullptr && definitions->isResourceExists(ConsoleDefinitionName) )
		{
			outputs.emplace_back(Base::Severity::Error, "Failed to create scene definition resource !");

			return false;
		}

		// Never added to the container: this local pointer is what this function holds of it, and
		// it is let go on return.
		const auto definition = std::make_shared< DefinitionResource >(m_resourceManager, ConsoleDefinitionName, 0);

		if ( !definition->load(std::move(*root)) )
		{
			outputs.emplace_back(Base::Severity::Error, "Failed to load scene definition !");

			return false;
		}

		const auto name = definition->getSceneName();
		const auto boundary = definition->getBoundary(DefaultBoundary);

		{
			// Gives the console a precise message; it reserves nothing. The lock is released
			// before newScene(), which takes the same mutex and checks the name again, so a name
			// taken in between is refused there.
			const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

			if ( m_scenes.contains(name) )
			{
				outputs.emplace_back(Base::Severity::Error, "Scene '" + name + "' already exists !");

				return false;
			}
		}

		auto scene = this->newScene(name, boundary);

		if ( scene == nullptr )
		{
			outputs.emplace_back(Base::Severity::Error, "Failed to create scene '" + name + "' !");

			return false;
		}

		if ( !definition->buildScene(*scene) )
		{
			outputs.emplace_back(Base::Severity::Error, "Failed to build scene '" + name + "' from JSON !");

			// Drops the local reference first, so that this function does not keep the scene alive
			// after its deletion.
			scene.reset();
			static_cast< void >(this->deleteScene(name));

			return false;
		}

		// Made before the enabling, since the reasons of its failure are read from it afterwards.
		const TraceReasons reasons;

		if ( this->enableScene(scene) )
		{
			outputs.emplace_back(Base::Severity::Success, "Scene '" + name + "' loaded from JSON and enabled.");
		}
		else
		{
			outputs.emplace_back(Base::Severity::Warning, "Scene '" + name + "' loaded but failed to enable: " + reasons.joined());

			/* Built and registered, not enabled: not all that was asked, so a failure. */
			return false;
		}

		return true;
	}

	// Refuses while any scene is active, the given one included: the caller disables the former
	// scene first.
	bool
	Manager::enableScene (const std::shared_ptr< Scene > & scene)
	{
		bool enabled = false;

		// From another thread, the lambda calls this same method again on the console's thread,
		// where the call is no longer moved and does the work. When the move fails, enabled keeps
		// its false.
		if ( this->movedToConsoleThread([&] { enabled = this->enableScene(scene); }) )
		{
			return enabled;
		}

		// Announced before the lock is asked for: new readers stand back, and the writer only
		// waits for those already holding the shared lock.
		this->announceExclusiveAccess();

		{
			const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

			if ( m_activeScene != nullptr )
			{
				TraceWarning{TracerTag} << "The scene '" << m_activeScene->name() << "' is still active. Disable it before !";
			}
			else if ( scene == nullptr )
			{
				TraceError{TracerTag} << "The scene pointer is null !";
			}
			else if ( !scene->enable(m_inputManager, m_primaryServices.settings()) )
			{
				TraceError{TracerTag} << "Unable to initialize the scene '" << scene->name() << "' !";
			}
			else
			{
				// Set only after enable() has succeeded, so readers never find a scene here that
				// failed to enable.
				m_activeScene = scene;
				enabled = true;

				/* The console object of a stack that holds a chain hangs under this one while the scene is active. */
				if ( auto * stack = scene->postProcessStack(); stack != nullptr && stack->holdsChain() )
				{
					static_cast< void >(stack->registerToObject(*this));
					// Stored after the registration, with release order: a thread that reads the
					// pointer with acquire order also sees the registration done.
					m_attachedStack.store(stack, std::memory_order_release);
				}
			}
		}

		this->withdrawExclusiveAccess();

		if ( enabled )
		{
			// After the withdrawal: an observer calling activeScene() before it would wait for
			// this thread's own announcement, and never return.
			this->notify(SceneEnabled, scene);

			TraceSuccess{TracerTag} << "Scene '" << scene->name() << "' loaded !";
		}

		return enabled;
	}

	// The scene is unhooked from the editor and the console before it is disabled, all under one
	// exclusive lock. It stays in the registry and can be enabled again.
	bool
	Manager::disableActiveScene ()
	{
		if ( bool disabled = false; this->movedToConsoleThread([&] { disabled = this->disableActiveScene(); }) )
		{
			return disabled;
		}

		// A first look that spares the readers an announcement when there is nothing to disable.
		// The lock is released after it, so the pointer is tested again under the exclusive lock.
		if ( this->activeSceneNoWait() == nullptr )
		{
			return false;
		}

		std::shared_ptr< Scene > formerScene;

		this->announceExclusiveAccess();

		{
			const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

			if ( m_activeScene != nullptr )
			{
				/* The editor's gizmos go while no frame can draw them. */
				m_editor.deactivate();

				/* Whatever its chain holds now: an object left here would address a scene no longer active. */
				if ( auto * stack = m_activeScene->postProcessStack(); stack != nullptr && stack->parent() == this )
				{
					stack->unregisterFromParent();
				}

				m_attachedStack.store(nullptr, std::memory_order_release);

				m_activeScene->renderer().bindlessTextureManager().clearTextureSet(m_activeScene->bindlessTextureSet());
				m_activeScene->disable();

				// Moved out so that the scene outlives the lock: it is the payload of the
				// notification, and were this the last reference, its destruction would come after
				// the lock is released.
				formerScene = std::move(m_activeScene);
				m_activeScene.reset();
			}
		}

		this->withdrawExclusiveAccess();

		if ( formerScene == nullptr )
		{
			return false;
		}

		this->notify(SceneDisabled, formerScene);

		return true;
	}

	// Acts only when the two states differ: a chain not yet attached is registered, an attached
	// stack with an empty chain is taken off, and the other two cases change nothing. Calling it
	// at each cycle therefore costs two tests once things are settled.
	void
	Manager::syncPostProcessConsole ()
	{
		const auto scene = this->activeScene();
		auto * stack = scene != nullptr ? scene->postProcessStack() : nullptr;

		if ( stack == nullptr )
		{
			return;
		}

		const bool attached = stack->parent() == this;

		if ( stack->holdsChain() && !attached )
		{
			static_cast< void >(stack->registerToObject(*this));
			m_attachedStack.store(stack, std::memory_order_release);
		}
		else if ( !stack->holdsChain() && attached )
		{
			stack->unregisterFromParent();
			m_attachedStack.store(nullptr, std::memory_order_release);
		}
	}

	// The order matters: disable, release the names, erase, retire. The registry mutex is held
	// throughout, so no other thread can register the same name halfway.
	bool
	Manager::deleteScene (const std::string & name)
	{
		if ( bool deleted = false; this->movedToConsoleThread([&] { deleted = this->deleteScene(name); }) )
		{
			return deleted;
		}

		{
			const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

			const auto entry = m_scenes.find(name);

			if ( entry == m_scenes.end() )
			{
				TraceError{TracerTag} << "Scene '" << name << "' doesn't exist and so can't be deleted !";

				return false;
			}

			// Disabling must come before the announcement below, since it announces and locks the
			// scene mutex itself, and that mutex cannot be locked twice by one thread.
			if ( this->activeSceneNoWait() == entry->second )
			{
				static_cast< void >(this->disableActiveScene());
			}

			// A second reference, so that erasing the entry does not destroy the scene while
			// frames that drew it may still be running.
			std::shared_ptr< Scene > retired = entry->second;

			this->announceExclusiveAccess();

			{
				const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

				/* Its names go now, so that a scene of the same name can be made at once; its GPU objects live on with
				 * it until the frames that drew it are done. */
				retired->lightSet().letNamesGo(*retired);

				this->eraseUnlocked(entry);
			}

			this->withdrawExclusiveAccess();

			this->retireScene(std::move(retired));
		}

		this->notify(SceneDeleted);

		return true;
	}

	void
	Manager::retireScene (std::shared_ptr< Scene > scene)
	{
		// Held while the former task is moved out and the new one stored: two retirements cannot
		// take the same predecessor, and a waiter never sees the emptied future.
		const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

		/* A frame the GPU takes seconds to run (lavapipe runs it on the CPU) and a scene of a million vertices would hold
		 * the caller that long: the wait and the destruction run on a thread of their own. */
		m_retirement = std::async(std::launch::async, [this, previous = std::move(m_retirement), scene = std::move(scene)] () mutable {
			/* The frames that drew the scene are the ones recorded until now: those after it draw what replaced it. */
			const auto framesThatDrewIt = scene->renderer().framesInFlightPoint();

			// Each task waits for the one before it, so scenes are destroyed in the order they
			// were deleted. The first retirement has no predecessor, hence the test.
			if ( previous.valid() )
			{
				previous.wait();
			}

			// Copied while the scene stands: the trace that uses it comes after the reset.
			const auto name = scene->name();
			// Taken after the wait for the earlier scenes, so the times traced below are this
			// scene's own.
			const auto start = std::chrono::steady_clock::now();

			scene->renderer().waitForFrames(framesThatDrewIt);

			const auto framesDone = std::chrono::steady_clock::now();

			/* Destroyed with no frame and no logic cycle reading the scenes meanwhile, as it was inside the deletion's
			 * exclusive access: what it leaves may be shared with them (its targets, the renderer's lists). */
			this->announceExclusiveAccess();

			{
				const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

				scene.reset();
			}

			this->withdrawExclusiveAccess();

			const auto milliseconds = [] (auto duration) {
				return std::chrono::duration_cast< std::chrono::milliseconds >(duration).count();
			};

			TraceInfo{TracerTag} << "The scene '" << name << "' deleted: its frames done in " << milliseconds(framesDone - start) << " ms, destroyed in " << milliseconds(std::chrono::steady_clock::now() - framesDone) << " ms.";
		}).share();
	}

	// The last task ends after those before it, so waiting for it covers the scenes retired so
	// far; one retired after the copy is not covered. The caller must not hold the scene mutex,
	// which the task locks exclusively.
	void
	Manager::waitForRetiredScenes () const
	{
		std::shared_future< void > retirement;

		{
			const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

			// Copied so that the wait runs without the mutex: held, it would block retireScene()
			// for as long.
			retirement = m_retirement;
		}

		// Not valid until a first scene has been retired: there is nothing to wait for.
		if ( retirement.valid() )
		{
			retirement.wait();
		}
	}

	std::string
	Manager::sceneLoaderExtension (const std::filesystem::path & path)
	{
		return "." + Base::IO::getFileExtension(path, true);
	}

	std::unique_ptr< Loaders::Interface >
	Manager::createSceneLoader (const std::filesystem::path & path) const
	{
		const auto extension = sceneLoaderExtension(path);

		/* In the order of preference; each refusing loader goes before the next is built. */
		const auto gltfCap = m_primaryServices.settings().getOrSetDefault< uint64_t >(Loaders::GLTF::MaxFileSizeKey, Loaders::GLTF::DefaultMaxFileSize);

		if ( auto loader = std::make_unique< Loaders::GLTFLoader >(m_resourceManager, gltfCap); loader->supportsExtension(extension) )
		{
			return loader;
		}

		// Compared before the loader is built, where the others are built and then asked. The
		// exact match relies on the extension coming with its dot and in lower case.
		if ( extension == ".fbx" )
		{
			const auto cap = m_primaryServices.settings().getOrSetDefault< uint64_t >(Loaders::FBX::MaxFileSizeKey, Loaders::FBX::DefaultMaxFileSize);

			return std::make_unique< Loaders::FBXLoader >(m_resourceManager, cap);
		}

		if ( auto loader = std::make_unique< Loaders::USDLoader >(m_resourceManager); loader->supportsExtension(extension) )
		{
			return loader;
		}

		if ( auto loader = std::make_unique< Loaders::WADLoader >(m_resourceManager); loader->supportsExtension(extension) )
		{
			return loader;
		}

		return nullptr;
	}

	std::vector< std::string >
	Manager::getSceneNames () const
	{
		const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

		std::vector< std::string > names;
		names.reserve(m_scenes.size());

		// The map walks its keys in order, which sorts the names without another step.
		for ( const auto & entry : m_scenes )
		{
			names.push_back(entry.first);
		}

		return names;
	}

	// The returned pointer shares ownership: the scene stays valid for the caller even if it is
	// deleted right after the mutex is released.
	std::shared_ptr< Scene >
	Manager::getScene (const std::string & name) const
	{
		const std::lock_guard< std::mutex > scenesLock{m_scenesMutex};

		const auto entry = m_scenes.find(name);

		return entry != m_scenes.end() ? entry->second : nullptr;
	}

	std::shared_ptr< Scene >
	Manager::activeScene () const
	{
		// Waiting before the lock keeps a steady flow of readers from holding a writer back. A
		// thread that has announced an access itself must not call this: it would wait for its own
		// withdrawal.
		this->waitForAnnouncedExclusiveAccesses();

		const std::shared_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

		return m_activeScene;
	}

	void
	Manager::toggleEditorMode ()
	{
		if ( m_editor.isActive() )
		{
			const ExclusiveAccess access{*this};

			m_editor.deactivate();

			return;
		}

		// Read before the exclusive access below is opened: activeScene() waits for the
		// announcements to end, so calling it inside that access would block for ever.
		const auto scene = this->activeScene();

		if ( scene == nullptr )
		{
			TraceWarning{TracerTag} << "No active scene to edit !";

			return;
		}

		const auto views = scene->viewTargets();

		// Also guards the front() below, which needs at least one view.
		if ( views.empty() )
		{
			TraceWarning{TracerTag} << "No render-to-view target found in the active scene !";

			return;
		}

		/* The gizmos are made while no frame draws and no cycle runs. */
		const ExclusiveAccess access{*this};

		m_editor.activate(*scene, views.front()->viewMatrices());
	}

	void
	Manager::processEditorLogics ()
	{
		if ( !m_editor.isActive() )
		{
			return;
		}

		// The same two steps as activeScene(), but the shared lock is kept for the whole editor
		// step, so no writer can change the scene in the middle of it.
		this->waitForAnnouncedExclusiveAccesses();

		const std::shared_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

		m_editor.processLogics();
	}

	bool
	Manager::toggleCompassDisplay ()
	{
		// Stays false when no scene is active, since the function is then not run.
		bool enabled = false;

		this->withExclusiveActiveScene([this, &enabled] (Scene & scene) {
			enabled = scene.toggleCompassDisplay(m_resourceManager);
		});

		return enabled;
	}

	// For writers, which announce right after: it skips the wait for announcements, but still
	// waits for a writer that holds the lock.
	std::shared_ptr< Scene >
	Manager::activeSceneNoWait () const
	{
		const std::shared_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

		return m_activeScene;
	}

	void
	Manager::announceExclusiveAccess () const noexcept
	{
		m_exclusiveAccessCount.fetch_add(1);
	}

	void
	Manager::withdrawExclusiveAccess () const noexcept
	{
		// fetch_sub() gives the count before the subtraction. With two accesses announced, the
		// first withdrawal gets 2 and wakes nobody; the second gets 1, so the count is now zero
		// and the readers are woken.
		if ( m_exclusiveAccessCount.fetch_sub(1) == 1 )
		{
			/* The empty lock orders the last withdrawal with a reader that has just read a non-zero count and is about to wait. */
			{
				const std::lock_guard< std::mutex > lock{m_exclusiveAccessMutex};
			}

			m_exclusiveAccessCondition.notify_all();
		}
	}

	void
	Manager::waitForAnnouncedExclusiveAccesses () const
	{
		// The usual case costs this one load and no mutex. The wait below tests the count again,
		// so a wake-up that finds a new announcement goes back to sleep.
		if ( m_exclusiveAccessCount.load() == 0 )
		{
			return;
		}

		std::unique_lock< std::mutex > lock{m_exclusiveAccessMutex};

		m_exclusiveAccessCondition.wait(lock, [this] {
			return m_exclusiveAccessCount.load() == 0;
		});
	}

	void
	Manager::refuseExclusiveAccessInsideLogicCycle () noexcept
	{
		Base::abortOnContractViolation(TracerTag, LogicCycleRefusal);
	}

	ExclusiveAccess::ExclusiveAccess (const Manager & manager)
		: m_manager{manager}
	{
		// Tested before any lock: the logics thread already holds the logic mutex during its
		// phase, and locking it again would never succeed.
		if ( manager.isInsideLogicCycle() )
		{
			Manager::refuseExclusiveAccessInsideLogicCycle();
		}

		// Before the announcement: a logic phase calling activeScene() would wait for the
		// announcement to end while holding the mutex this writer needs, and neither would go on.
		m_logicLock = std::unique_lock< std::mutex >{manager.logicMutex()};

		manager.announceExclusiveAccess();

		m_sceneLock = std::unique_lock< std::shared_mutex >{manager.sceneMutex()};
	}

	ExclusiveAccess::~ExclusiveAccess ()
	{
		/* The reverse order: the scene, the announcement, then the logic phase may run again. */
		m_sceneLock.unlock();
		// Between the two unlocks, hence the explicit calls: left to the members' destructors,
		// both locks would be released after the withdrawal, and woken readers would still find
		// the scene locked.
		m_manager.withdrawExclusiveAccess();
		m_logicLock.unlock();
	}
}
