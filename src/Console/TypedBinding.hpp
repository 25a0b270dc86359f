#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Argument.hpp"
#include "CommandResult.hpp"
#include "Output.hpp"
#include "Parameter.hpp"

namespace Ovl::Console
{
	/** @brief The uniform console binding of a command: runs it on the arguments, appends its outputs, returns success. */
	using Binding = std::function< bool (const std::vector< Argument > &, std::vector< Output > &) >;
}

/**
 * @brief Turns an ordinary function returning a CommandResult into a console Binding.
 * @note A function parameter of type bool, int32_t, float, std::string or Argument is
 * required (its default is used when the argument is absent); std::optional of
 * std::string, int32_t, float or Argument is optional; a trailing
 * std::vector< std::string > takes every remaining argument.
 */
namespace Ovl::Console::TypedBinding
{
	/** @brief How one function parameter type is declared and read from the arguments. */
	template< typename value_t >
	struct ParameterTraits;

	namespace Detail
	{
		template< typename value_t, ParameterType type_t >
		struct RequiredTraits
		{
			static constexpr ParameterType Type{type_t};
			static constexpr ParameterArity Arity{ParameterArity::Required};

			static bool
			extract (const std::vector< Argument > & arguments, size_t index, const Parameter & parameter, value_t & value, std::string & error)
			{
				const auto * argument = selectArgument(arguments, index, parameter);

				if ( argument == nullptr )
				{
					error = missingArgumentError(parameter);

					return false;
				}

				if ( !convertArgument(*argument, value) )
				{
					error = conversionError(parameter, *argument);

					return false;
				}

				return true;
			}
		};

		template< typename value_t, ParameterType type_t >
		struct OptionalTraits
		{
			static constexpr ParameterType Type{type_t};
			static constexpr ParameterArity Arity{ParameterArity::Optional};

			static bool
			extract (const std::vector< Argument > & arguments, size_t index, const Parameter & parameter, std::optional< value_t > & value, std::string & error)
			{
				/* An absent optional is empty: no default is ever used here. */
				if ( index >= arguments.size() || arguments[index].type() == ArgumentType::Undefined )
				{
					value.reset();

					return true;
				}

				value_t converted{};

				if ( !convertArgument(arguments[index], converted) )
				{
					error = conversionError(parameter, arguments[index]);

					return false;
				}

				value = std::move(converted);

				return true;
			}
		};

		/* The parameter list of a callable: function pointers, lambdas and other function objects. */
		template< typename function_t >
		struct CallableTraits : CallableTraits< decltype(&function_t::operator()) >
		{
		};

		template< typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (*)(parameters_t...) >
		{
			using Result = result_t;
			using Parameters = std::tuple< std::remove_cvref_t< parameters_t >... >;
		};

		template< typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (parameters_t...) > : CallableTraits< result_t (*)(parameters_t...) >
		{
		};

		template< typename class_t, typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (class_t::*)(parameters_t...) > : CallableTraits< result_t (*)(parameters_t...) >
		{
		};

		template< typename class_t, typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (class_t::*)(parameters_t...) const > : CallableTraits< result_t (*)(parameters_t...) >
		{
		};

		template< typename class_t, typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (class_t::*)(parameters_t...) noexcept > : CallableTraits< result_t (*)(parameters_t...) >
		{
		};

		template< typename class_t, typename result_t, typename... parameters_t >
		struct CallableTraits< result_t (class_t::*)(parameters_t...) const noexcept > : CallableTraits< result_t (*)(parameters_t...) >
		{
		};

		template< typename function_t >
		using ParametersOf = typename CallableTraits< std::decay_t< function_t > >::Parameters;
	}

	template<> struct ParameterTraits< bool > : Detail::RequiredTraits< bool, ParameterType::Boolean > { };
	template<> struct ParameterTraits< int32_t > : Detail::RequiredTraits< int32_t, ParameterType::Integer > { };
	template<> struct ParameterTraits< float > : Detail::RequiredTraits< float, ParameterType::Float > { };
	template<> struct ParameterTraits< std::string > : Detail::RequiredTraits< std::string, ParameterType::String > { };
	template<> struct ParameterTraits< Argument > : Detail::RequiredTraits< Argument, ParameterType::Any > { };
	template<> struct ParameterTraits< std::optional< std::string > > : Detail::OptionalTraits< std::string, ParameterType::String > { };
	template<> struct ParameterTraits< std::optional< int32_t > > : Detail::OptionalTraits< int32_t, ParameterType::Integer > { };
	template<> struct ParameterTraits< std::optional< float > > : Detail::OptionalTraits< float, ParameterType::Float > { };
	template<> struct ParameterTraits< std::optional< Argument > > : Detail::OptionalTraits< Argument, ParameterType::Any > { };

	template<>
	struct ParameterTraits< std::vector< std::string > >
	{
		static constexpr ParameterType Type{ParameterType::String};
		static constexpr ParameterArity Arity{ParameterArity::Variadic};

		static bool
		extract (const std::vector< Argument > & arguments, size_t index, const Parameter & parameter, std::vector< std::string > & values, std::string & error)
		{
			values.clear();

			for ( size_t position = index; position < arguments.size(); ++position )
			{
				std::string text;

				if ( !convertArgument(arguments[position], text) )
				{
					error = conversionError(parameter, arguments[position]);

					return false;
				}

				values.emplace_back(std::move(text));
			}

			return true;
		}
	};

	/**
	 * @brief Resolves one declared parameter per function parameter: type and arity come
	 * from the function parameter at the same position.
	 */
	template< typename function_t, size_t count_t >
	[[nodiscard]]
	std::vector< Parameter >
	resolveParameters (const std::array< Parameter, count_t > & declared)
	{
		using Parameters = Detail::ParametersOf< function_t >;

		static_assert(std::tuple_size_v< Parameters > == count_t, "Declare exactly one parameter per function parameter.");

		return [&declared] < size_t... index_t > (std::index_sequence< index_t... >) {
			return std::vector< Parameter >{
				declared[index_t].resolved(ParameterTraits< std::tuple_element_t< index_t, Parameters > >::Type,
					ParameterTraits< std::tuple_element_t< index_t, Parameters > >::Arity)...};
		}(std::make_index_sequence< count_t >{});
	}

	/** @brief resolveParameters for a function without parameters. */
	template< typename function_t >
	[[nodiscard]]
	std::vector< Parameter >
	resolveParameters ()
	{
		static_assert(std::tuple_size_v< Detail::ParametersOf< function_t > > == 0, "Declare exactly one parameter per function parameter.");

		return {};
	}

	/**
	 * @brief Wraps the function and a copy of the signature into the console binding.
	 * @note Calling the binding checks the argument count, extracts the parameters in
	 * order and calls the function; the first failure appends one Error output and
	 * returns false without calling it. Otherwise the result's outputs are moved to the
	 * caller's list and its success flag is returned.
	 */
	template< typename function_t >
	[[nodiscard]]
	Binding
	makeBinding (function_t function, CommandSignature signature)
	{
		using Parameters = Detail::ParametersOf< function_t >;

		return [function = std::move(function), signature = std::move(signature)] (const std::vector< Argument > & arguments, std::vector< Output > & outputs) mutable -> bool {
			std::string error;

			if ( signature.parameters().size() != std::tuple_size_v< Parameters > )
			{
				outputs.emplace_back(Base::Severity::Error, "The command's signature does not match its function.");

				return false;
			}

			if ( !signature.checkArgumentCount(arguments, error) )
			{
				outputs.emplace_back(Base::Severity::Error, std::move(error));

				return false;
			}

			Parameters values{};

			const bool extracted = [&] < size_t... index_t > (std::index_sequence< index_t... >) {
				/* The fold over && runs the extractions left to right and stops at the first failure. */
				return (ParameterTraits< std::tuple_element_t< index_t, Parameters > >::extract(
							arguments, index_t, signature.parameters()[index_t], std::get< index_t >(values), error) &&
					...);
			}(std::make_index_sequence< std::tuple_size_v< Parameters > >{});

			if ( !extracted )
			{
				outputs.emplace_back(Base::Severity::Error, std::move(error));

				return false;
			}

			CommandResult result = std::apply(function, std::move(values));

			return result.moveTo(outputs);
		};
	}
}
