#include "LightSet.hpp"

#include <sstream>

#include "Component/DirectionalLight.hpp"
#include "Component/LineLight.hpp"
#include "Component/PointLight.hpp"
#include "Component/SpotLight.hpp"
#include "Scene.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		/** @brief The luminance of a linear RGB colour (Rec. 709 weights). */
		[[nodiscard]]
		float
		luminance (const Base::PixelFactory::Color< float > & color) noexcept
		{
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

			for ( const auto & light : lights )
			{
				const auto color = light->color();

				out << " - light #" << light->UBOOffset() << " color : " << textOf(Base::PixelFactory::Color< float >{color[0], color[1], color[2], color[3]}) << " (emitted " << textOf(light->emission()) << "), intensity : " << light->intensity() << '\n';
			}
		}
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	LightSet::getDescriptorSetLayoutWithShadow (Vulkan::LayoutManager & layoutManager) noexcept
	{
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

	void
	LightSet::traceGPUSideNotBuilt (const Scene & scene) noexcept
	{
		if ( std::exchange(m_GPUSideTraced, true) )
		{
			return;
		}

		TraceWarning{ClassId} << "The GPU side of the light set of scene '" << scene.name() << "' (its shared uniform buffers and ray-tracing light buffers) is not built yet: its lights are recorded only.";
	}

	bool
	LightSet::initialize (Scene & scene) noexcept
	{
		if ( !m_enabled )
		{
			const auto count = this->lightCount();

			if ( count > 0 )
			{
				TraceWarning{ClassId} << "Lighting is not enabled for scene '" << scene.name() << "', yet " << count << " light(s) were added to it: they will light nothing ! Enable the light set (LightSet::enable()) before the scene is enabled.";
			}
			else
			{
				TraceInfo{ClassId} << "Lighting is not enabled for scene '" << scene.name() << "'.";
			}

			return true;
		}

		RefusedLights refused;

		const auto created = this->createOnHardware(scene, refused);

		const auto notifyRefused = [this] (const auto & lights, int32_t code) {
			for ( const auto & light : lights )
			{
				m_revision.fetch_add(1);

				this->notify(code, Base::Any{light});
			}
		};

		notifyRefused(refused.directionalLights, DirectionalLightRemoved);
		notifyRefused(refused.pointLights, PointLightRemoved);
		notifyRefused(refused.spotLights, SpotLightRemoved);
		notifyRefused(refused.lineLights, LineLightRemoved);

		return created;
	}

	bool
	LightSet::createOnHardware (Scene & scene, RefusedLights & /*refusedLights*/) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		/* The shared uniform buffers of the four types, the lights' GPU sides (refused when they fail), the ambient
		 * refresh and the ray-tracing light buffers of the frames in flight are made here once they exist. */
		this->traceGPUSideNotBuilt(scene);

		return false;
	}

	bool
	LightSet::terminate (Scene & /*scene*/) noexcept
	{
		if ( !m_enabled )
		{
			return true;
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

		/* The ray-tracing light buffers and the shared uniform buffers are released here once they exist: without them
		 * the release cannot succeed. */
		const bool released = m_createdOnHardware;

		m_createdOnHardware = false;

		return released;
	}

	template< typename light_t >
	bool
	LightSet::addLight (Scene & scene, const std::shared_ptr< light_t > & light, std::set< std::shared_ptr< light_t > > & typeSet, const char * what, int32_t addedCode) noexcept
	{
		if ( light == nullptr )
		{
			return false;
		}

		if ( m_createdOnHardware && !light->createOnHardware(scene) )
		{
			TraceError{ClassId} << "Unable to create the " << what << " '" << light->name() << "' !";

			return false;
		}

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			m_lights.emplace(light);
			typeSet.emplace(light);

			if constexpr ( std::is_same_v< light_t, Component::DirectionalLight > )
			{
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

		this->retireLight(light);
	}

	void
	LightSet::add (Scene & scene, const std::shared_ptr< Component::DirectionalLight > & light) noexcept
	{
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

		m_retiredLights.emplace_back(light, m_retireCounter);
	}

	void
	LightSet::destroyRetiredLights (Scene & scene, uint32_t delayFrames) noexcept
	{
		std::vector< std::shared_ptr< Component::AbstractLightEmitter > > released;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			++m_retireCounter;

			std::erase_if(m_retiredLights, [&] (const auto & entry) {
				if ( delayFrames < m_retireCounter - entry.second )
				{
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

	void
	LightSet::removeAllLights () noexcept
	{
		m_revision.fetch_add(1);

		const std::lock_guard< std::mutex > lock{m_mutex};

		m_lights.clear();
		m_directionalLights.clear();
		m_pointLights.clear();
		m_spotLights.clear();
		m_lineLights.clear();
		m_retiredLights.clear();
		m_ambientLightColor = {0.0F, 0.0F, 0.0F, 1.0F};
		m_ambientLightEmission = {0.0F, 0.0F, 0.0F};
	}

	size_t
	LightSet::lightCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_lights.size();
	}

	size_t
	LightSet::retiredLightCount () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		return m_retiredLights.size();
	}

	Base::Math::Vector< 3, float >
	LightSet::ambientRadianceNoLock () const noexcept
	{
		return m_ambientLightEmission * m_ambientLightIntensity.load();
	}

	void
	LightSet::noteAmbientStep (const Base::Math::Vector< 3, float > & previousEmission) noexcept
	{
		Base::Math::Vector< 3, float > current;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			current = this->ambientRadianceNoLock();
		}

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

		if ( stepped )
		{
			m_revision.fetch_add(1);
		}
	}

	bool
	LightSet::hasVisibleSource (uint32_t slot) const noexcept
	{
		if ( slot >= Component::AbstractLightEmitter::SlotCount )
		{
			return false;
		}

		const std::lock_guard< std::mutex > lock{m_mutex};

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

			previous = this->ambientRadianceNoLock();

			m_ambientLightColor = color;

			const auto value = luminance(color);

			m_ambientLightEmission = value > Component::AbstractLightEmitter::MinimumLuminance ? Base::Math::Vector< 3, float >{color.red() / value, color.green() / value, color.blue() / value} : Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F};
		}

		this->noteAmbientStep(previous);

		this->notify(AmbientLightChanged);
	}

	void
	LightSet::setAmbientLightIntensity (float intensity) noexcept
	{
		Base::Math::Vector< 3, float > previous;

		{
			const std::lock_guard< std::mutex > lock{m_mutex};

			previous = this->ambientRadianceNoLock();

			m_ambientLightIntensity.store(intensity);
		}

		this->noteAmbientStep(previous);

		this->notify(AmbientLightChanged);
	}

	std::ostream &
	operator<< (std::ostream & out, const LightSet & lightSet)
	{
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
