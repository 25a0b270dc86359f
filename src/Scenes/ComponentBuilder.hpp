#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "AbstractEntity.hpp"

namespace Ovl::Scenes
{
	/**
	 * @brief The short-lived builder through which a caller creates a component of class T on an entity: a name, an
	 * optional setup action run before the link, and whether a camera or microphone becomes the primary device.
	 * @note T's constructor takes (name, entity, further arguments). Used on the thread that changes the entity's
	 * components.
	 */
	template< typename component_t >
	class ComponentBuilder final
	{
		public:

			ComponentBuilder (AbstractEntity & entity, std::string componentName) noexcept
				: m_entity{entity}, m_componentName{std::move(componentName)}
			{
			}

			/** @brief Stores the action that the new component goes through before it is linked. */
			ComponentBuilder &
			setup (std::function< void (component_t &) > setupAction) noexcept
			{
				m_setupAction = std::move(setupAction);

				return *this;
			}

			/** @brief Links the new camera or microphone as the primary video or audio device. */
			ComponentBuilder &
			asPrimaryDevice (bool state = true) noexcept
			{
				m_primaryDevice = state;

				return *this;
			}

			/**
			 * @brief Creates the component from (name, entity, arguments), runs the setup action and links it.
			 * @return std::shared_ptr< component_t > The linked component, or null (released) when the link was refused.
			 */
			template< typename... arguments_t >
			std::shared_ptr< component_t >
			build (arguments_t &&... arguments)
			{
				auto component = std::make_shared< component_t >(m_componentName, m_entity, std::forward< arguments_t >(arguments)...);

				if ( m_setupAction )
				{
					m_setupAction(*component);
				}

				if ( !m_entity.linkComponent(component, m_primaryDevice) )
				{
					return nullptr;
				}

				return component;
			}

		private:

			AbstractEntity & m_entity;
			std::string m_componentName;
			std::function< void (component_t &) > m_setupAction;
			bool m_primaryDevice{false};
	};

	template< typename component_t >
	ComponentBuilder< component_t >
	AbstractEntity::componentBuilder (std::string name) noexcept
	{
		return ComponentBuilder< component_t >{*this, std::move(name)};
	}
}
