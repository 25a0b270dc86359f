/*
 * Keeps the lights of a scene and mirrors them to the GPU. Lights are recorded in one set per type
 * plus a common set, and initialize() gives those already recorded their GPU side, after which
 * each new light gets its own as it is added. Per frame, destroyRetiredLights() advances the
 * counter that ages removed lights and updateVideoMemory() writes the records of the remaining
 * ones. The mutex is not recursive, so methods that lock it are called, and notifications sent,
 * only once it has been released. A lighting change moves the revision, which lets a reader detect
 * it without comparing lights.
 */
#include "LightSet.hpp"

#include <algorithm>
#include <ranges>
#include <sstream>

#include "Base/ListingLimit.hpp"
#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Graphics/PlaceholderTextures.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedUBOManager.hpp"
#include "Graphics/SharedUniformBuffer.hpp"
#include "Scene.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The luminance of a linear RGB colour (Rec. 709 weights). */
		[[nodiscard]]
		float
		luminance (const Base::PixelFactory::Color< float > & color) noexcept
		{
			// The three weights add up to 1, so white (1, 1, 1) gives 1 while pure green gives
			// 0.7152.
			return 0.2126F * color.red() + 0.7152F * color.green() + 0.0722F * color.blue();
		}

		/** @brief The stream text of a colour or a vector, on a stream of its own (they set the precision they print with). */
		template< typename value_t >
		[[nodiscard]]
		std::string
		textOf (const value_t & value)
		{
			std::ostringstream out;
			out << value;

			return out.str();
		}

		/** @brief One " - light #" line per light of a set, or the empty text. */
		template< typename light_t >
		void
		writeLights (std::ostream & out, const std::set< std::shared_ptr< light_t > > & lights, const char * title, const char * emptyText)
		{
			if ( lights.empty() )
			{
				out << emptyText << '\n';

				return;
			}

			out << title << lights.size() << '\n';

			Base::ListingLimit listing;

			for ( const auto & light : lights )
			{
				// The loop goes on past the limit instead of breaking out, so that the listing is
				// asked about each light before summary() is called.
				if ( !listing.admit() )
				{
					continue;
				}

				const auto color = light->color();

				out << " - light #" << light->UBOOffset() << " color : " << textOf(Base::PixelFactory::Color< float >{color[0], color[1], color[2], color[3]}) << " (emitted " << textOf(light->emission()) << "), intensity : " << light->intensity() << '\n';
			}

			out << listing.summary(" ", "lights");
		}
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	LightSet::getDescriptorSetLayoutWithShadow (Vulkan::LayoutManager & layoutManager) noexcept
	{
		// The layout is looked up by its name first and built only on a miss, so repeated calls
		// share one object.
		if ( auto layout = layoutManager.getDescriptorSetLayout(ClassId); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ClassId);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		VkShaderStageFlags recordStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

		// The task and mesh stage bits belong to the mesh shader extension, so they are added only
		// where the device can use it; elsewhere the record is visible to the vertex and fragment
		// stages alone.
		if ( layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable() )
		{
			recordStages |= VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		/* Binding 1 holds the dummy shadow texture, or the LTC tables for line lights. */
		const bool declared =
			layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, recordStages, nullptr}) &&
			layout->declare(VkDescriptorSetLayoutBinding{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});

		if ( !declared || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	LightSet::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept
	{
		return getDescriptorSetLayoutWithShadow(layoutManager);
	}

	// Defaulted here, where the light and buffer types that the header only forward-declares are
	// included.
	LightSet::~LightSet () = default;

	namespace
	{
		/** @brief The messages of a descriptor-set factory. */
		struct DescriptorSetMessages
		{
			// Used for three cases: no renderer or layout, no descriptor pool, and a set that
			// could not be created.
			const char * createFailure;
			// Used only when the write of the bank to binding 0 fails.
			const char * bufferFailure;
		};

		/** @brief A set of the "LightSet" layout on the renderer's pool with the bank at binding 0; null, traced, on failure. */
		[[nodiscard]]
		std::unique_ptr< Vulkan::DescriptorSet >
		makeLightDescriptorSet (Graphics::Renderer * renderer, const Vulkan::UniformBufferObject & uniformBufferObject, const DescriptorSetMessages & messages) noexcept
		{
			const auto layout = renderer != nullptr ? LightSet::getDescriptorSetLayout(renderer->layoutManager()) : nullptr;

			// A null renderer has produced a null layout above, so the first test returns before
			// the renderer is dereferenced by the second.
			if ( layout == nullptr || renderer->descriptorPool() == nullptr )
			{
				TraceError{LightSet::ClassId} << messages.createFailure;

				return nullptr;
			}

			auto descriptorSet = std::make_unique< Vulkan::DescriptorSet >(renderer->descriptorPool(), layout);

			if ( !descriptorSet->create() )
			{
				TraceError{LightSet::ClassId} << messages.createFailure;

				return nullptr;
			}

			if ( !descriptorSet->writeUniformBufferObjectDynamic(0, uniformBufferObject) )
			{
				TraceError{LightSet::ClassId} << messages.bufferFailure;

				return nullptr;
			}

			return descriptorSet;
		}
	}

	std::unique_ptr< Vulkan::DescriptorSet >
	LightSet::createDescriptorSet (Graphics::Renderer * renderer, const Vulkan::UniformBufferObject & uniformBufferObject) noexcept
	{
		auto descriptorSet = makeLightDescriptorSet(renderer, uniformBufferObject, {"Unable to create the light descriptor set !", "Unable to write the uniform buffer object to the descriptor set !"});

		if ( descriptorSet == nullptr )
		{
			return nullptr;
		}

		// The renderer cannot be null here: makeLightDescriptorSet() answers null for a null
		// renderer, and that case has already returned.
		const auto & dummyShadow = renderer->dummyShadowTexture(false);

		if ( dummyShadow == nullptr )
		{
			TraceWarning{ClassId} << "No dummy shadow texture available, binding 1 will be uninitialized !";

			return descriptorSet;
		}

		if ( !descriptorSet->writeCombinedImageSampler(1, *dummyShadow) )
		{
			TraceError{ClassId} << "Unable to write the dummy shadow texture to the descriptor set !";

			return nullptr;
		}

		return descriptorSet;
	}

	std::unique_ptr< Vulkan::DescriptorSet >
	LightSet::createLineLightDescriptorSet (Graphics::Renderer * renderer, const Vulkan::UniformBufferObject & uniformBufferObject) noexcept
	{
		auto descriptorSet = makeLightDescriptorSet(renderer, uniformBufferObject, {"Unable to create the line light descriptor set !", "Unable to write the uniform buffer object to the line light descriptor set !"});

		if ( descriptorSet == nullptr )
		{
			return nullptr;
		}

		const auto & tables = renderer->ltcTexture();

		// The tables are mandatory, whereas createDescriptorSet() still returns a set when the
		// dummy texture is missing.
		if ( tables == nullptr || !descriptorSet->writeCombinedImageSampler(1, *tables) )
		{
			TraceError{ClassId} << "Unable to bind the LTC tables to the line light descriptor set !";

			return nullptr;
		}

		return descriptorSet;
	}

	uint32_t
	LightSet::elementBytes (Graphics::LightType lightType)
	{
		using Tessaline::LightGenerator;

		/* The members end before the block's std140 padding: an element holds the padded record. */
		const auto padded = [] (uint32_t bytes) {
			// Rounds up to the next multiple of 16: 100 bytes give 115, then 112 once the low four
			// bits are cleared, while 96 gives 111 and comes back to 96.
			return (bytes + 15U) & ~15U;
		};

		switch ( lightType )
		{
			case Graphics::LightType::DirectionalLight :
				// All the elements of a buffer have one size and a directional record can follow
				// either block, so the larger of the two decides.
				return padded(std::max(LightGenerator::getUniformBlock(0, 0, lightType, true, true).bytes(), LightGenerator::getUniformBlockCSM(0, 0, Component::DirectionalLightCSMRecord::MaxCascades).bytes()));

			case Graphics::LightType::PointLight :
			case Graphics::LightType::SpotLight :
				return padded(LightGenerator::getUniformBlock(0, 0, lightType, true, true).bytes());

			case Graphics::LightType::LineLight :
				return padded(LightGenerator::getUniformBlock(0, 0, lightType, false, false).bytes());
		}

		// Reached only with a value outside the four enumerators. The switch has no default label,
		// so a compiler can warn when a light type is added without its size.
		return 0;
	}

	bool
	LightSet::initialize (Scene & scene) noexcept
	{
		if ( !m_enabled )
		{
			const auto count = this->lightCount();

			if ( count > 0 )
			{
				TraceWarning{ClassId} << "Lighting is not enabled for scene '" << scene.name() << "', yet " << count << " light(s) were added to it: they will light nothing ! Enable the light set (LightSet::enable()) before the scene is enabled. A scene definition enables it with its \"Lighting\" key (as in \"Lighting\": {\"Ambient\": {\"Intensity\": 100}}).";
			}
			else
			{
				TraceInfo{ClassId} << "Lighting is not enabled for scene '" << scene.name() << "'.";
			}

			// A scene without lighting is a valid state, so it does not count as a failure.
			return true;
		}

		// Refused lights are gathered here because createOnHardware() holds the mutex while it
		// finds them. Notifying from there would deadlock as soon as an observer called a locking
		// method such as lightCount().
		RefusedLights refused;

		const auto created = this->createOnHardware(scene, refused);

		const auto notifyRefused = [this] (const auto & lights, int32_t code) {
			for ( const auto & light : lights )
			{
				// The revision moves before the notification, so an observer that reads it sees
				// the new value.
				m_revision.fetch_add(1);

				this->notify(code, Base::Any{light});
			}
		};

		// These run even when the creation failed: lights refused before the failing buffer have
		// already left the sets, and observers must hear of it.
		notifyRefused(refused.directionalLights, DirectionalLightRemoved);
		notifyRefused(refused.pointLights, PointLightRemoved);
		notifyRefused(refused.spotLights, SpotLightRemoved);
		notifyRefused(refused.lineLights, LineLightRemoved);

		return created;
	}

	template< typename light_t >
	void
	LightSet::refuseUncreatedLights (Scene & scene, std::set< std::shared_ptr< light_t > > & typeSet, std::vector< std::shared_ptr< light_t > > & refused, const char * what) noexcept
	{
		// The list may already hold entries, so only the growth during this call is counted for
		// the closing warning.
		const auto before = refused.size();

		// The iterator is advanced by hand, since erasing an element of the set invalidates the
		// iterator that points at it; erase() hands back the next one.
		for ( auto lightIt = typeSet.begin(); lightIt != typeSet.end(); )
		{
			const auto & light = *lightIt;

			// This runs with the mutex held, so the light's creation must not call a method of
			// this set that locks it. The unlocked sharedUniformBuffer() can be used.
			if ( light->createOnHardware(scene) )
			{
				++lightIt;

				continue;
			}

			TraceError{ClassId} << "Unable to create the " << what << " '" << light->name() << "' : it is refused, the scene goes on without it !";

			// The order matters: light is a reference to the element inside typeSet, so it must
			// leave m_lights and be copied into the refused list before typeSet.erase() destroys
			// that element.
			m_lights.erase(light);
			refused.emplace_back(light);
			lightIt = typeSet.erase(lightIt);
		}

		if ( const auto count = refused.size() - before; count > 0 )
		{
			TraceWarning{ClassId} << count << " " << what << "(s) refused by the light set of scene '" << scene.name() << "' : they light nothing.";
		}
	}

	// For each type the buffer comes first and its lights second. When a step fails, the buffers
	// already made stay in their members for terminate() to release, and m_createdOnHardware is
	// not set.
	bool
	LightSet::createOnHardware (Scene & scene, RefusedLights & refusedLights) noexcept
	{
		auto & renderer = scene.renderer();

		// A unique_lock rather than a lock_guard, because the mutex has to be released before the
		// end of the scope, ahead of the ambient light refresh.
		std::unique_lock< std::mutex > lock{m_mutex};

		auto frames = renderer.framesInFlight();

		if ( frames == 0 )
		{
			TraceError{ClassId} << "The renderer reports ZERO frames in flight while initializing the light set ! Light UBOs fall back to a single region — the frame race is NOT closed.";

			frames = 1;
		}

		auto & manager = renderer.sharedUBOManager();

		// Builds a bank named after the scene and the type: a scene called "Hall" gets
		// "HallPointLights". The creator is a parameter because line lights need another texture
		// at binding 1 than the other types.
		const auto makeBuffer = [&] (const char * suffix, Graphics::LightType lightType, const Graphics::SharedUniformBuffer::descriptor_set_creator_t & creator) {
			return manager.createSharedUniformBuffer(scene.name() + suffix, creator, elementBytes(lightType), 0, frames);
		};

		m_directionalLightBuffer = makeBuffer(DirectionalLightsSuffix, Graphics::LightType::DirectionalLight, createDescriptorSet);

		if ( m_directionalLightBuffer == nullptr )
		{
			TraceError{ClassId} << "Unable to create the directional light shared uniform buffer !";

			return false;
		}

		this->refuseUncreatedLights(scene, m_directionalLights, refusedLights.directionalLights, "directional light");

		/* A main light refused above gives its place to the first one left; an expired reference stays as it is. */
		if ( const auto main = m_mainDirectionalLight.lock(); main != nullptr && !m_directionalLights.contains(main) )
		{
			// The set is ordered by pointer value, so the replacement is the light that sorts
			// first, not the one added first. With no directional light left, the reference
			// becomes empty.
			m_mainDirectionalLight = m_directionalLights.empty() ? std::weak_ptr< Component::DirectionalLight >{} : std::weak_ptr< Component::DirectionalLight >{*m_directionalLights.begin()};
		}

		m_pointLightBuffer = makeBuffer(PointLightsSuffix, Graphics::LightType::PointLight, createDescriptorSet);

		if ( m_pointLightBuffer == nullptr )
		{
			TraceError{ClassId} << "Unable to create the point light shared uniform buffer !";

			return false;
		}

		this->refuseUncreatedLights(scene, m_pointLights, refusedLights.pointLights, "point light");

		m_spotLightBuffer = makeBuffer(SpotLightsSuffix, Graphics::LightType::SpotLight, createDescriptorSet);

		if ( m_spotLightBuffer == nullptr )
		{
			TraceError{ClassId} << "Unable to create the spotlight shared uniform buffer !";

			return false;
		}

		this->refuseUncreatedLights(scene, m_spotLights, refusedLights.spotLights, "spot light");

		m_lineLightBuffer = makeBuffer(LineLightsSuffix, Graphics::LightType::LineLight, createLineLightDescriptorSet);

		if ( m_lineLightBuffer == nullptr )
		{
			TraceError{ClassId} << "Unable to create the line light shared uniform buffer !";

			return false;
		}

		this->refuseUncreatedLights(scene, m_lineLights, refusedLights.lineLights, "line light");

		// Starts from an empty list, since the loop below appends: the position of a buffer in the
		// vector must equal its frame index, which RTLightBuffer() relies on.
		this->destroyRTLightBuffers();

		for ( uint32_t frame = 0; frame < frames; ++frame )
		{
			// Each frame in flight has a buffer of its own, so writing the list of one frame does
			// not touch the list another frame is still reading.
			auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(renderer.device(), RTLightBufferBytes);

			if ( !buffer->createOnHardware() )
			{
				TraceError{ClassId} << "Unable to create the RT light SSBO of frame " << frame << " !";

				// All or nothing: the buffers made for earlier frames are dropped too, so
				// RTLightBuffer() answers null for every frame rather than for some of them.
				this->destroyRTLightBuffers();

				/* The shared buffers stand: the views still take the ambient light. */
				lock.unlock();
				scene.refreshAmbientLightProperties();

				return false;
			}

			m_RTLightBuffers.emplace_back(std::move(buffer));
		}

		// Set last, once every buffer stands. From here on addLight() creates a light on the GPU
		// itself; before, it only recorded it.
		m_createdOnHardware = true;

		/* The views take the ambient light now that the lights can be drawn; the scene reads it back through the set. */
		lock.unlock();
		scene.refreshAmbientLightProperties();

		return true;
	}

	void
	LightSet::destroyRTLightBuffers () noexcept
	{
		for ( const auto & buffer : m_RTLightBuffers )
		{
			// The result is ignored because the list is emptied whatever the device answers.
			static_cast< void >(buffer->destroyFromHardware());
		}

		m_RTLightBuffers.clear();
		m_RTLightCount = 0;
		// Cleared with the buffers, so that the next GPU side can trace a missing buffer once
		// again.
		m_missingRTLightBufferTraced = false;
	}

	bool
	LightSet::terminate (Scene & scene) noexcept
	{
		if ( !m_enabled )
		{
			return true;
		}

		auto & manager = scene.renderer().sharedUBOManager();

		const std::lock_guard< std::mutex > lock{m_mutex};

		// Lowered first, so that a light added later is only recorded, as it was before the
		// creation.
		m_createdOnHardware = false;

		this->destroyRTLightBuffers();

		/* A buffer whose name letNamesGo() took out is no longer the manager's: it goes with the member. */
		const auto release = [this, &manager] (std::shared_ptr< Graphics::SharedUniformBuffer > & member) {
			// The member is emptied at once, while the local reference keeps the buffer alive
			// until the manager has been called.
			const auto buffer = std::exchange(member, nullptr);

			// A missing buffer answers false. After letNamesGo() the manager is not asked a second
			// time, and the local reference lets the buffer go on return.
			return buffer != nullptr && (m_namesLetGo || manager.destroySharedUniformBuffer(buffer));
		};

		bool released = release(m_directionalLightBuffer);
		// The call stands on the left of the && on purpose: with the operands swapped, one failure
		// would short-circuit the remaining releases and leave their buffers in place.
		released = release(m_pointLightBuffer) && released;
		released = release(m_spotLightBuffer) && released;

		if ( m_lineLightBuffer != nullptr )
		{
			released = release(m_lineLightBuffer) && released;
		}

		return released;
	}

	void
	LightSet::letNamesGo (Scene & scene) noexcept
	{
		if ( !m_enabled )
		{
			return;
		}

		auto & manager = scene.renderer().sharedUBOManager();

		const std::lock_guard< std::mutex > lock{m_mutex};

		// The loop walks the addresses of the members, and the members keep their references, so a
		// buffer stays alive after the manager has dropped it.
		for ( const auto * buffer : {&m_directionalLightBuffer, &m_pointLightBuffer, &m_spotLightBuffer, &m_lineLightBuffer} )
		{
			if ( *buffer != nullptr )
			{
				static_cast< void >(manager.destroySharedUniformBuffer(*buffer));
			}
		}

		// Tells terminate() that the manager no longer knows these buffers, so that it only drops
		// the references.
		m_namesLetGo = true;
	}

	template< typename light_t >
	bool
	LightSet::addLight (Scene & scene, const std::shared_ptr< light_t > & light, std::set< std::shared_ptr< light_t > > & typeSet, const char * what, int32_t addedCode) noexcept
	{
		if ( light == nullptr )
		{
			return false;
		}

		// The GPU side is made before the light is recorded, so a failure leaves nothing to undo:
		// no set, revision or observer has seen the light. The mutex is not held during this call.
		if ( m_createdOnHardware && !light->createOnHardware(scene) )
		{
			TraceError{ClassId} << "Unable to create the " << what << " '" << light->name() << "' !";

			return false;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_lights.emplace(light);
			typeSet.emplace(light);

			// Resolved at compile time, since the weak reference accepts only a directional light
			// and the other instantiations would not compile with this assignment.
			if constexpr ( std::is_same_v< light_t, Component::DirectionalLight > )
			{
				// expired() is also true for a reference that was never set, so the first
				// directional light takes the place. A main light that was removed but is still
				// held somewhere keeps it.
				if ( m_mainDirectionalLight.expired() )
				{
					m_mainDirectionalLight = light;
				}
			}
		}

		m_revision.fetch_add(1);

		this->notify(addedCode, Base::Any{light});

		return true;
	}

	// The light leaves the sets first, then observers are told, and only then does its wait for
	// release begin, so an observer finds the set without the light.
	template< typename light_t >
	void
	LightSet::removeLight (const std::shared_ptr< light_t > & light, std::set< std::shared_ptr< light_t > > & typeSet, int32_t removedCode) noexcept
	{
		if ( light == nullptr )
		{
			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_lights.erase(light);
			typeSet.erase(light);
		}

		m_revision.fetch_add(1);

		this->notify(removedCode, Base::Any{light});

		// Called outside the block above because retireLight() locks the mutex itself.
		this->retireLight(light);
	}

	void
	LightSet::add (Scene & scene, const std::shared_ptr< Component::DirectionalLight > & light) noexcept
	{
		// The template parameter ties the light to its set, so a set of another type does not
		// compile. The text and the notification code are not checked that way and have to be
		// matched by hand, here and in the other overloads.
		this->addLight(scene, light, m_directionalLights, "directional light", DirectionalLightAdded);
	}

	void
	LightSet::add (Scene & scene, const std::shared_ptr< Component::PointLight > & light) noexcept
	{
		this->addLight(scene, light, m_pointLights, "point light", PointLightAdded);
	}

	void
	LightSet::add (Scene & scene, const std::shared_ptr< Component::SpotLight > & light) noexcept
	{
		this->addLight(scene, light, m_spotLights, "spot light", SpotLightAdded);
	}

	void
	LightSet::add (Scene & scene, const std::shared_ptr< Component::LineLight > & light) noexcept
	{
		this->addLight(scene, light, m_lineLights, "line light", LineLightAdded);
	}

	// The scene is not needed at this point: the GPU side is released later by
	// destroyRetiredLights(), which receives the scene itself.
	void
	LightSet::remove (Scene & /*scene*/, const std::shared_ptr< Component::DirectionalLight > & light) noexcept
	{
		this->removeLight(light, m_directionalLights, DirectionalLightRemoved);
	}

	void
	LightSet::remove (Scene & /*scene*/, const std::shared_ptr< Component::PointLight > & light) noexcept
	{
		this->removeLight(light, m_pointLights, PointLightRemoved);
	}

	void
	LightSet::remove (Scene & /*scene*/, const std::shared_ptr< Component::SpotLight > & light) noexcept
	{
		this->removeLight(light, m_spotLights, SpotLightRemoved);
	}

	void
	LightSet::remove (Scene & /*scene*/, const std::shared_ptr< Component::LineLight > & light) noexcept
	{
		this->removeLight(light, m_lineLights, LineLightRemoved);
	}

	void
	LightSet::retireLight (const std::shared_ptr< Component::AbstractLightEmitter > & light) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// The light is stamped with the current count of frame starts, and its age is measured
		// from that stamp.
		m_retiredLights.emplace_back(light, m_retireCounter);
	}

	void
	LightSet::destroyRetiredLights (Scene & scene, uint32_t delayFrames) noexcept
	{
		// Filled under the mutex and emptied after it, so the lights are not destroyed while other
		// threads wait for the lock.
		std::vector< std::shared_ptr< Component::AbstractLightEmitter > > released;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			++m_retireCounter;

			std::erase_if(m_retiredLights, [&] (const auto & entry) {
				// With a delay of 2 and a stamp of 5, the counts 6 and 7 give ages 1 and 2 and the
				// light stays; at 8 the age is 3 and it goes. Stamps are copies of a counter that
				// only grows, so the unsigned subtraction does not wrap.
				if ( delayFrames < m_retireCounter - entry.second )
				{
					// The predicate has a side effect, which is sound because erase_if calls it
					// exactly once per entry. The copy keeps the light alive after its entry is
					// erased.
					released.emplace_back(entry.first);

					return true;
				}

				return false;
			});
		}

		for ( const auto & light : released )
		{
			light->destroyFromHardware(scene);
		}
	}

	// No removal is notified for the lights dropped here; the raised revision is the only signal
	// sent.
	void
	LightSet::removeAllLights (Vulkan::DeferredDestructor & deferredDestructor) noexcept
	{
		m_revision.fetch_add(1);

		std::set< std::shared_ptr< Component::AbstractLightEmitter > > lights;
		std::vector< std::pair< std::shared_ptr< Component::AbstractLightEmitter >, uint64_t > > retired;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			// Both lists are moved out under the mutex, and the GPU work below then runs on the
			// local copies without it. m_lights holds the lights of all types, so the typed sets
			// can simply be cleared.
			lights = std::exchange(m_lights, {});
			retired = std::exchange(m_retiredLights, {});
			m_directionalLights.clear();
			m_pointLights.clear();
			m_spotLights.clear();
			m_lineLights.clear();
			m_ambientLightColor = {0.0F, 0.0F, 0.0F, 1.0F};
			m_ambientLightEmission = {0.0F, 0.0F, 0.0F};
		}

		/* The frames in flight may still read their records: the elements wait in the deferred destructor. */
		for ( const auto & light : lights )
		{
			light->retireFromHardware(deferredDestructor);
		}

		// The stamps are ignored: lights that were already waiting restart their wait in the
		// deferred destructor, whatever their age.
		for ( const auto & light : retired | std::views::keys )
		{
			light->retireFromHardware(deferredDestructor);
		}
	}

	size_t
	LightSet::lightCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// m_lights spans the four types, so no sum over the typed sets is needed. Retired lights
		// are not in it.
		return m_lights.size();
	}

	size_t
	LightSet::retiredLightCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_retiredLights.size();
	}

	// Reads the emission, which the mutex guards, so the caller must hold it. Only the intensity
	// is atomic.
	Base::Math::Vector< 3, float >
	LightSet::ambientRadianceNoLock () const noexcept
	{
		return m_ambientLightEmission * m_ambientLightIntensity.load();
	}

	// Locks the mutex, so the setters call it after their own block. Despite its name,
	// previousEmission is the product of emission and intensity, as ambientRadianceNoLock() gives
	// it, and must be compared with the same product.
	void
	LightSet::noteAmbientStep (const Base::Math::Vector< 3, float > & previousEmission) noexcept
	{
		Base::Math::Vector< 3, float > current;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			current = this->ambientRadianceNoLock();
		}

		// A change too small to count as a step leaves the revision as it is.
		if ( Component::AbstractLightEmitter::emissionStepped(previousEmission, current) )
		{
			m_revision.fetch_add(1);
		}
	}

	void
	LightSet::takeEmissionSteps () noexcept
	{
		bool stepped = false;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			for ( const auto & light : m_lights )
			{
				/* Every light takes its step, even after one reported. */
				stepped = light->takeEmissionStep() || stepped;
			}
		}

		// However many lights stepped, the revision moves by one, and outside the mutex.
		if ( stepped )
		{
			m_revision.fetch_add(1);
		}
	}

	bool
	LightSet::updateVideoMemory (uint32_t readSlot, uint32_t frameIndex, const std::optional< Base::Math::Vector< 3, float > > & cameraPosition) const noexcept
	{
		if ( !m_enabled )
		{
			return true;
		}

		// Failures are counted rather than returned at once, so one light that cannot be written
		// does not keep the others from being updated.
		uint32_t failures = 0;

		const std::lock_guard< std::mutex > lock{m_mutex};

		const auto update = [&] (const auto & lights) {
			for ( const auto & light : lights )
			{
				if ( !light->updateVideoMemory(readSlot, frameIndex) )
				{
					++failures;
				}
			}
		};

		update(m_directionalLights);
		update(m_pointLights);
		update(m_spotLights);
		update(m_lineLights);

		// Written under the same lock as the records above, so both describe the same set of
		// lights; the helper counts on the mutex being held.
		if ( !this->writeRTLightList(readSlot, frameIndex, cameraPosition) )
		{
			++failures;
		}

		return failures == 0;
	}

	// Takes no lock and returns a reference to the member itself, which terminate() sets to null.
	// A caller that needs the buffer for longer should copy the pointer.
	const std::shared_ptr< Graphics::SharedUniformBuffer > &
	LightSet::sharedUniformBuffer (Graphics::LightType lightType) const noexcept
	{
		switch ( lightType )
		{
			case Graphics::LightType::DirectionalLight :
				return m_directionalLightBuffer;

			case Graphics::LightType::PointLight :
				return m_pointLightBuffer;

			case Graphics::LightType::SpotLight :
				return m_spotLightBuffer;

			// Leaves the switch for the final return, which also answers for a value outside the
			// enumerators, since a reference must be returned on every path.
			case Graphics::LightType::LineLight :
				break;
		}

		return m_lineLightBuffer;
	}

	const Vulkan::ShaderStorageBufferObject *
	LightSet::RTLightBuffer (uint32_t frameIndex) const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// The lock covers only the lookup: the raw pointer stays valid until
		// destroyRTLightBuffers() runs. An index beyond the list, or an empty list, gives null.
		return frameIndex < m_RTLightBuffers.size() ? m_RTLightBuffers[frameIndex].get() : nullptr;
	}

	bool
	LightSet::hasVisibleSource (uint32_t slot) const noexcept
	{
		if ( slot >= Component::AbstractLightEmitter::SlotCount )
		{
			return false;
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

		// One source with a positive area is enough, so both loops return at the first they meet.
		for ( const auto & light : m_pointLights )
		{
			if ( light->visibleSourceAreaForRendering(slot) > 0.0F )
			{
				return true;
			}
		}

		for ( const auto & light : m_spotLights )
		{
			if ( light->visibleSourceAreaForRendering(slot) > 0.0F )
			{
				return true;
			}
		}

		return false;
	}

	std::shared_ptr< Component::DirectionalLight >
	LightSet::mainDirectionalLight () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		// Promotes the weak reference, so the caller holds the light alive for as long as it keeps
		// the result.
		return m_mainDirectionalLight.lock();
	}

	Base::PixelFactory::Color< float >
	LightSet::ambientLightColor () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_ambientLightColor;
	}

	Base::Math::Vector< 3, float >
	LightSet::ambientLightEmission () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_ambientLightEmission;
	}

	void
	LightSet::setAmbientLightColor (const Base::PixelFactory::Color< float > & color) noexcept
	{
		Base::Math::Vector< 3, float > previous;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			// The former value has to be read before the colour is stored, in the same hold of the
			// mutex, or another thread's change could slip in between.
			previous = this->ambientRadianceNoLock();

			m_ambientLightColor = color;

			const auto value = luminance(color);

			// Dividing by the luminance keeps the hue and drops the brightness: a grey of 0.5
			// gives (1, 1, 1), and pure red gives about (4.70, 0, 0). Two greys therefore emit the
			// same and differ in no step; the intensity alone sets the strength. The threshold
			// avoids a division by zero for black.
			m_ambientLightEmission = value > Component::AbstractLightEmitter::MinimumLuminance ? Base::Math::Vector< 3, float >{color.red() / value, color.green() / value, color.blue() / value} : Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F};
		}

		this->noteAmbientStep(previous);

		// Sent on each call, even when the change was too small to move the revision.
		this->notify(AmbientLightChanged);
	}

	void
	LightSet::setAmbientLightIntensity (float intensity) noexcept
	{
		Base::Math::Vector< 3, float > previous;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			previous = this->ambientRadianceNoLock();

			// The intensity is atomic for its readers, yet it is stored under the mutex so that
			// the product read just above is the one this call replaces.
			m_ambientLightIntensity.store(intensity);
		}

		this->noteAmbientStep(previous);

		this->notify(AmbientLightChanged);
	}

	std::ostream &
	operator<< (std::ostream & out, const LightSet & lightSet)
	{
		// Held for the whole listing, so a thread that already holds mutex() must not stream the
		// set, nor call to_string(), which comes through here.
		const std::lock_guard< std::mutex > lock{lightSet.m_mutex};

		out << "Ambient light color : " << textOf(lightSet.m_ambientLightColor) << " (emitted " << textOf(lightSet.m_ambientLightEmission) << ")\nAmbient light intensity : " << lightSet.m_ambientLightIntensity.load() << '\n';

		writeLights(out, lightSet.m_directionalLights, "Directional lights : ", "No directional light.");
		writeLights(out, lightSet.m_pointLights, "Point lights : ", "No point light.");
		writeLights(out, lightSet.m_spotLights, "Spot lights : ", "No spotlight.");

		return out;
	}

	std::string
	to_string (const LightSet & lightSet)
	{
		std::ostringstream out;
		out << lightSet;

		return out.str();
	}
}
