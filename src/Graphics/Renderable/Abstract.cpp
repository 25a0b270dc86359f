/*
 * Applies the rules shared by drawable resources and guards the programs generated for them, held
 * as a map from target to a second map from key to program. Attaching goes through addDependency()
 * first, then withdraws the readiness flag, and only then changes what readers see. The public
 * methods that touch the map lock m_programCacheAccess themselves; it is not recursive, so they
 * must not be called with it held. pruneExpiredTargetsUnlocked() instead relies on its caller
 * holding the exclusive lock. Clears also advance a generation counter, which evictions and prunes
 * leave alone.
 */
#include "Abstract.hpp"

#include <algorithm>
#include <mutex>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "LevelsOfDetail.hpp"
#include "SkeletalDataTrait.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Renderable
{
	Abstract::Abstract (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{
	}

	Abstract::~Abstract ()
	{
		// The lock goes out of scope at the end of this body, before the members are destroyed, so
		// the mutex is not held when its own turn comes.
		const std::unique_lock< std::shared_mutex > lock{m_programCacheAccess};

		m_programCache.clear();
	}

	bool
	Abstract::hasSkeletalData () const noexcept
	{
		// A cross cast: the trait is not a base of this class, so it is found only when the
		// concrete type inherits from both. Carrying the trait is not enough, its skeleton must be
		// set too.
		const auto * skeletalData = dynamic_cast< const SkeletalDataTrait * >(this);

		return skeletalData != nullptr && skeletalData->skeleton() != nullptr;
	}

	bool
	Abstract::isMaterialOpaque (const Material::Interface * material) noexcept
	{
		if ( material == nullptr )
		{
			return true;
		}

		return !material->requiresGrabPass() && !material->isFlagEnabled(Material::BlendingEnabled);
	}

	bool
	Abstract::attachMaterial (std::shared_ptr< Material::Interface > & slot, const std::shared_ptr< Material::Interface > & material)
	{
		if ( material == nullptr )
		{
			TraceError{this->classLabel()} << "The material resource is null ! Unable to attach it to the renderable object '" << this->name() << "' " << static_cast< const void * >(this) << ".";

			return false;
		}

		/* The dependency first: a renderable past its load refuses it, and then nothing the readers see changes. */
		if ( !this->addDependency(material) )
		{
			return false;
		}

		// Readiness is withdrawn before the slot is written, so the flag no longer announces the
		// renderable while its material changes. Nothing here sets it again.
		this->disableFlag(IsReadyForInstantiation);
		slot = material;

		return true;
	}

	bool
	Abstract::attachLevel (LevelsOfDetail & levels, const std::shared_ptr< Geometry::Interface > & geometry)
	{
		// The capacity is tested before the dependency is declared; otherwise a refused geometry
		// would remain a dependency without being a level.
		if ( levels.publishedCount() >= LevelsOfDetail::MaxLevels )
		{
			TraceError{this->classLabel()} << "The renderable object '" << this->name() << "' already holds " << LevelsOfDetail::MaxLevels << " levels of detail, the geometry is refused.";

			return false;
		}

		if ( !this->addDependency(geometry) )
		{
			return false;
		}

		this->disableFlag(IsReadyForInstantiation);

		return levels.append(geometry);
	}

	bool
	Abstract::isGLTFPath (const std::filesystem::path & filepath)
	{
		// Only the last suffix counts, in exact case: "tree.v2.glb" matches, "tree.GLB" and
		// "tree.glb.bak" do not.
		const auto extension = filepath.extension().string();

		return extension == ".gltf" || extension == ".glb";
	}

	bool
	Abstract::materialRequiresGrabPass (const Material::Interface * material) noexcept
	{
		return material != nullptr && material->requiresGrabPass();
	}

	void
	Abstract::setWindAnimation (bool enabled, uint32_t flutterLayer) noexcept
	{
		if ( enabled )
		{
			this->enableFlag(HasWindAnimation);
		}
		else
		{
			this->disableFlag(HasWindAnimation);
		}

		// Stored when disabling as well, so a call with false and the default argument also resets
		// the layer to NoWindFlutterLayer.
		m_windFlutterLayer = flutterLayer;
	}

	Abstract::ProgramPointer
	Abstract::findCachedProgram (const TargetPointer & target, const ProgramCacheKey & key) const
	{
		const std::shared_lock< std::shared_mutex > lock{m_programCacheAccess};

		const auto entry = m_programCache.find(target);

		if ( entry == m_programCache.end() )
		{
			return {};
		}

		const auto program = entry->second.find(key);

		// The pointer is copied while the lock is held, so the caller's program stays alive even
		// if another thread evicts the entry right afterwards.
		return program != entry->second.end() ? program->second : ProgramPointer{};
	}

	bool
	Abstract::cacheProgram (const TargetPointer & target, const ProgramCacheKey & key, ProgramPointer program) const
	{
		// An empty weak pointer counts as expired, so an entry under a null target would be
		// dropped by the next prune.
		if ( target == nullptr )
		{
			return false;
		}

		const std::unique_lock< std::shared_mutex > lock{m_programCacheAccess};

		// The target being inserted cannot be dropped here, since the caller's shared pointer
		// keeps it alive.
		this->pruneExpiredTargetsUnlocked();

		auto & programs = m_programCache[target];

		/* A recreated render pass (a resize) replaces the handle of its pass: the programs of the old handle will never
		 * be asked for again. */
		std::erase_if(programs, [&key] (const auto & item) {
			const auto & cached = item.first;

			// With handle 5 cached and a key of handle 7 arriving for the same two types, the
			// programs of 5 go. Those already under 7 stay, as do those of 5 with another program
			// or pass type.
			return cached.renderPassHandle != key.renderPassHandle && cached.programType == key.programType && cached.renderPassType == key.renderPassType;
		});

		programs.insert_or_assign(key, std::move(program));

		return true;
	}

	void
	Abstract::clearProgramCache (const TargetPointer & target) const
	{
		const std::unique_lock< std::shared_mutex > lock{m_programCacheAccess};

		if ( const auto entry = m_programCache.find(target); entry != m_programCache.end() )
		{
			m_programCache.erase(entry);
		}

		// Advanced while the lock is still held and even when the target had no entry, so whoever
		// compares generations sees every clear request.
		m_programCacheGeneration.fetch_add(1, std::memory_order_acq_rel);
	}

	void
	Abstract::clearAllProgramCaches () const
	{
		const std::unique_lock< std::shared_mutex > lock{m_programCacheAccess};

		m_programCache.clear();

		m_programCacheGeneration.fetch_add(1, std::memory_order_acq_rel);
	}

	size_t
	Abstract::pruneExpiredTargets () const
	{
		const std::unique_lock< std::shared_mutex > lock{m_programCacheAccess};

		return this->pruneExpiredTargetsUnlocked();
	}

	size_t
	Abstract::pruneExpiredTargetsUnlocked () const
	{
		return std::erase_if(m_programCache, [] (const auto & item) {
			return item.first.expired();
		});
	}

	bool
	Abstract::hasAnyCachedPrograms (const TargetPointer & target) const
	{
		// No lock is taken here, because cachedProgramCount() takes it.
		return this->cachedProgramCount(target) > 0;
	}

	bool
	Abstract::hasAnyCachedProgramsForRenderPass (const TargetPointer & target, uint64_t renderPassHandle) const
	{
		const std::shared_lock< std::shared_mutex > lock{m_programCacheAccess};

		const auto entry = m_programCache.find(target);

		if ( entry == m_programCache.end() )
		{
			return false;
		}

		// The handle is only one part of the hashed key, so the target's programs have to be
		// scanned one by one.
		return std::ranges::any_of(entry->second, [renderPassHandle] (const auto & item) {
			return item.first.renderPassHandle == renderPassHandle;
		});
	}

	size_t
	Abstract::cachedProgramCount (const TargetPointer & target) const
	{
		const std::shared_lock< std::shared_mutex > lock{m_programCacheAccess};

		const auto entry = m_programCache.find(target);

		return entry != m_programCache.end() ? entry->second.size() : 0;
	}

	size_t
	Abstract::cachedTargetCount () const
	{
		const std::shared_lock< std::shared_mutex > lock{m_programCacheAccess};

		return m_programCache.size();
	}
}
